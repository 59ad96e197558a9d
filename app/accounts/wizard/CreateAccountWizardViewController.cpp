/*
 * Runs the account wizard as a stack of pages in one modal view. A new account starts at the type
 * list, whose choice travels from the list through its page to the wizard, which pushes a form or,
 * after an internet check, the online bank page. Editing starts directly at the form. Whatever the
 * outcome a page reports, it ends in close(), which takes effect once. The wizard owns its pages,
 * while the navigation stack only points at them, and a wizard opened through the static functions
 * also owns itself.
 */
#include "app/accounts/wizard/CreateAccountWizardViewController.h"

#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "app/accounts/wizard/CreateAccountWizardPage1ViewController.h"
#include "app/onlinebanking/SelectOnlineBankDataProviderVC.h"
#include "app/shell/SideBarForms.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"

#include <QKeyEvent>
#include <QPainter>

using platform::ui::Button;

// ---------------------------------------------------------------------------
// Type rows

const std::vector<AccountTypeRow>& accountTypeRows()
{
    // The position in this list is the row number used by the cell, the row height and the
    // selection, so reordering it here reorders the table. Group headers, rows 0 and 3, carry no
    // kind, and that is what makes them impossible to choose. The list is built once, on first
    // use.
    static const std::vector<AccountTypeRow> rows = {
        {true, QStringLiteral("AUTOMATICALY_DOWNLOADED_TRANSACTIONS_GROUP"), {}, {}, std::nullopt},
        {false, QStringLiteral("BTN_CREATE_ACCOUNT_TYPE5"), QStringLiteral("LBL_CREATE_ACCOUNT_DESC_TYPE5"),
         QStringLiteral("create_account_online_icon"), AccountKind::OnlineBank},
        {false, QStringLiteral("PayPal"), QStringLiteral("LBL_CREATE_ACCOUNT_DESC_PAYPAL"), QStringLiteral("create_account_paypal_icon"),
         AccountKind::PayPal},
        {true, QStringLiteral("MANUALLY_ADDED_TRANSACTIONS_GROUP"), {}, {}, std::nullopt},
        {false, QStringLiteral("LBL_CHECKING_ACCOUNT"), QStringLiteral("LBL_CREATE_ACCOUNT_DESC_TYPE2"),
         QStringLiteral("create_account_checking_icon"), AccountKind::Cheque},
        {false, QStringLiteral("BTN_CREATE_ACCOUNT_TYPE3"), QStringLiteral("LBL_CREATE_ACCOUNT_DESC_TYPE3"),
         QStringLiteral("create_account_credit_icon"), AccountKind::CreditCard},
        {false, QStringLiteral("BTN_CREATE_ACCOUNT_TYPE1"), QStringLiteral("LBL_CREATE_ACCOUNT_DESC_TYPE1"),
         QStringLiteral("create_account_savings_icon"), AccountKind::Savings},
        {false, QStringLiteral("BTN_CREATE_ACCOUNT_TYPE6"), QStringLiteral("LBL_CREATE_ACCOUNT_DESC_TYPE6"),
         QStringLiteral("create_account_loan_icon"), AccountKind::Loan},
        {false, QStringLiteral("BTN_CREATE_ACCOUNT_TYPE4"), QStringLiteral("LBL_CREATE_ACCOUNT_DESC_TYPE4"),
         QStringLiteral("create_account_cash_icon"), AccountKind::Cash},
        {false, QStringLiteral("BTN_CREATE_ACCOUNT_TYPE7"), QStringLiteral("LBL_CREATE_ACCOUNT_DESC_TYPE7"),
         QStringLiteral("create_account_investment_icon"), AccountKind::Investment},
    };
    return rows;
}

// ---------------------------------------------------------------------------
// Type row view

SelectAccountTypeViewCell::SelectAccountTypeViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    // The frames given here are only starting values; layOut replaces them from the cell's real
    // size.
    image_ = new ImageView(Rect(14, 14, 46, 46));
    addSubview(image_);
    title_ = TextField::label(QString(), Rect(76, 38, 500, 22));
    title_->setFont(platform::ui::systemFont(14, true));
    addSubview(title_);
    desc_ = TextField::label(QString(), Rect(76, 12, 500, 22));
    desc_->setFont(platform::ui::systemFont(12));
    desc_->setTextColor(QColor(90, 90, 90));
    addSubview(desc_);
    setTextLabel(title_);
}

// An index outside the list is stored but leaves the look of the cell as it was. Both branches
// below reset the text, alignment, colour and visibility, so a cell can change from header to type
// row and back.
void SelectAccountTypeViewCell::setAccountType(int row)
{
    accountType_ = row;
    const auto& rows = accountTypeRows();
    if (row < 0 || row >= int(rows.size()))
        return;
    const AccountTypeRow& r = rows[size_t(row)];
    header_ = r.header;
    if (r.header) {
        title_->setStringValue(LSTR(r.titleKey));
        title_->setTextColor(Qt::darkGray);
        title_->setAlignment(Qt::AlignHCenter);
        desc_->setStringValue(QString());
        desc_->setHidden(true);
        image_->setHidden(true);
    } else {
        // PayPal is a product name and is shown as it stands; the other titles are keys to be
        // looked up.
        setAccountTypeValues(r.titleKey == QLatin1String("PayPal") ? r.titleKey : LSTR(r.titleKey), LSTR(r.descriptionKey), r.imageName);
    }
    layOut();
}

void SelectAccountTypeViewCell::setAccountTypeValues(const QString& title, const QString& description, const QString& iconFileName)
{
    // Cleared before layOut runs, which would otherwise give the title the whole cell, as for a
    // header.
    header_ = false;
    title_->setStringValue(title);
    title_->setTextColor(QColor(30, 30, 30));
    title_->setAlignment(Qt::AlignLeft);
    desc_->setStringValue(description);
    desc_->setHidden(false);
    QImage icon = platform::ui::imageNamed(iconFileName);
    if (icon.isNull()) {
        // A plain round mark in the kinds' colour while the picture is missing.
        icon = QImage(46, 46, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(41, 156, 173));
        p.setPen(Qt::NoPen);
        p.drawEllipse(3, 3, 40, 40);
    }
    image_->setImage(icon);
    image_->setHidden(false);
    layOut();
}

// Coordinates grow upwards, so the larger y of the title puts it above the description. In a cell
// 75 high and 600 wide, the title is at y 39, the description at y 15, and both are 510 wide. The
// lower bound of zero keeps a cell narrower than 90 from getting a negative width.
void SelectAccountTypeViewCell::layOut()
{
    if (header_) {
        title_->setFrame(Rect(0, 0, width(), height()));
        return;
    }
    title_->setFrame(Rect(76, height() - 36, std::max(0.0, width() - 90), 22));
    desc_->setFrame(Rect(76, height() - 60, std::max(0.0, width() - 90), 20));
    image_->setFrame(Rect(14, (height() - 46) / 2, 46, 46));
}

// The frames are computed from the cell's size, so they must be computed again at each change of
// it.
void SelectAccountTypeViewCell::resizeEvent(QResizeEvent* e)
{
    TLTableViewCell::resizeEvent(e);
    layOut();
}

// ---------------------------------------------------------------------------
// Type list

SelectAccountTypeViewController::SelectAccountTypeViewController() : TLTableViewController(QStringLiteral("SelectAccountTypeViewController")) {}

std::unique_ptr<SelectAccountTypeViewController> SelectAccountTypeViewController::create()
{
    auto c = std::make_unique<SelectAccountTypeViewController>();
    // Asks for the view at once, because the page that creates the list goes on to use its table.
    c->view();
    return c;
}

void SelectAccountTypeViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    if (TLDynamicTableView* t = tableView()) {
        // Transparent, as are the cells, so that the page's own background shows through.
        t->setBackgroundColor(QColor(0, 0, 0, 0));
        t->setSeparatorStyle(0);
    }
    processAllEvents();
}

long SelectAccountTypeViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(accountTypeRows().size());
}

QString SelectAccountTypeViewController::identifierForRow(long row)
{
    return row == 0 ? QStringLiteral("CellSelect") : QStringLiteral("Cell");
}

// The identifier makes no difference here: headers and type rows share one class, and the row's
// look is set when the cell is updated for display.
View* SelectAccountTypeViewController::createTableCellViewForRow(long, const QString&)
{
    auto* cell = TLTableViewCell::create<SelectAccountTypeViewCell>();
    cell->setBackgroundColor(QColor(0, 0, 0, 0));
    return cell;
}

void SelectAccountTypeViewController::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    if (auto* c = dynamic_cast<SelectAccountTypeViewCell*>(cell)) {
        c->setAccountType(int(path.row));
        // Marks the row that the keyboard selection stands on.
        c->changeBackgroundColor(path.row == selectedKeyboardRow());
    }
}

// Headers are 40 high; type rows, and an index outside the list, get 75.
double SelectAccountTypeViewController::tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath& path)
{
    const auto& rows = accountTypeRows();
    if (path.row >= 0 && path.row < long(rows.size()) && rows[size_t(path.row)].header)
        return 40;
    return 75;
}

void SelectAccountTypeViewController::tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath& path)
{
    selectRow(path.row);
}

// The highlight is removed first, for headers as well, so the list shows no lasting selection and
// the same type can be chosen again after coming back from a form.
void SelectAccountTypeViewController::selectRow(long row)
{
    if (TLDynamicTableView* t = tableView())
        t->deselectAll();
    const auto& rows = accountTypeRows();
    if (row < 0 || row >= long(rows.size()) || !rows[size_t(row)].kind)
        return;
    const AccountKind kind = *rows[size_t(row)].kind;
    // The choice is reported 0.1 seconds later. The list may be gone by then, hence the weak
    // pointer, and the delegate is read only when the delay ends. The kind is copied, so the
    // closure does not depend on the row.
    QPointer<SelectAccountTypeViewController> self(this);
    TLDelayedPerform::perform(0.1, [self, kind] {
        if (self && self->delegate_)
            self->delegate_->accountTypeDidSelected(kind);
    });
}

// ---------------------------------------------------------------------------
// Type page

SelectAccountTypeWizardPageViewController::SelectAccountTypeWizardPageViewController()
    : TLViewController(QStringLiteral("SelectAccountTypeWizardPageViewController"))
{
}

std::unique_ptr<SelectAccountTypeWizardPageViewController> SelectAccountTypeWizardPageViewController::create()
{
    auto p = std::make_unique<SelectAccountTypeWizardPageViewController>();
    p->view();
    return p;
}

View* SelectAccountTypeWizardPageViewController::buildView()
{
    // The title is fixed to the top edge and Cancel to the bottom right corner. The list between
    // them is added in viewDidLoad.
    const Size s = CreateAccountWizardViewController::wizardSize();
    auto* root = new TLView(Rect(0, 0, s.width, s.height));
    root->setBackgroundColor(QColor(236, 238, 241));
    label_ = TextField::label(QString(), Rect(20, s.height - 34, s.width - 40, 24));
    label_->setFont(platform::ui::systemFont(15, true));
    label_->setAlignment(Qt::AlignHCenter);
    label_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    root->addSubview(label_);
    cancel_ = new Button(Rect(s.width - 110, 6, 90, 28));
    cancel_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    // The Escape character, so the key presses this button.
    cancel_->setKeyEquivalent(QStringLiteral("\x1b"));
    cancel_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    root->addSubview(cancel_);
    return root;
}

void SelectAccountTypeWizardPageViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    label_->setStringValue(LSTR(QStringLiteral("LBL_CREATE_ACCOUNT_TITLE")));
    cancel_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    list_ = SelectAccountTypeViewController::create();
    // The page is the list's delegate and passes its choices on, so the wizard deals only with the
    // page.
    list_->setDelegate(this);
    View* v = view();
    View* lv = list_->view();
    // Leaves 40 at the bottom for Cancel and 40 at the top for the title: a page 500 high gives
    // the list 420.
    lv->setFrame(Rect(0, 40, v->width(), v->height() - 80));
    lv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    v->addSubview(lv);
    if (TLDynamicTableView* t = list_->tableView()) {
        t->setBackgroundColor(QColor(0, 0, 0, 0));
        setInitialFirstResponder(t);
    }
}

// Focus is requested here because the table needs a window to receive it; with focus the list can
// be used from the keyboard.
void SelectAccountTypeWizardPageViewController::viewDidAppear(bool animated)
{
    TLViewController::viewDidAppear(animated);
    if (list_ && list_->tableView())
        if (platform::ui::Window* w = list_->tableView()->window())
            w->makeFirstResponder(list_->tableView());
}

void SelectAccountTypeWizardPageViewController::tapCancel()
{
    if (delegate_)
        delegate_->accountTypeSelectionDidCanceled();
}

void SelectAccountTypeWizardPageViewController::accountTypeDidSelected(AccountKind kind)
{
    if (delegate_)
        delegate_->accountTypeDidSelected(kind);
}

// A cancel coming from the list takes the same way out as the page's own button.
void SelectAccountTypeWizardPageViewController::accountTypeSelectionDidCanceled()
{
    tapCancel();
}

// Only Escape is used up; for other keys the result is false, which leaves them to the caller.
bool SelectAccountTypeWizardPageViewController::processKeyPressing(QKeyEvent* event)
{
    if (event && event->key() == Qt::Key_Escape) {
        tapCancel();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Wizard

CreateAccountWizardViewController::CreateAccountWizardViewController(const QString& nibName) : ModalScrollViewController(nibName) {}

// The order is written out so that it does not depend on the order in which the members are
// declared.
CreateAccountWizardViewController::~CreateAccountWizardViewController()
{
    // The stack goes first: it points at the pages.
    nav_.reset();
    pages_.clear();
}

View* CreateAccountWizardViewController::buildView()
{
    const Size s = wizardSize();
    auto* root = new TLView(Rect(0, 0, s.width, s.height));
    root->setBackgroundColor(QColor(236, 238, 241));
    return root;
}

std::unique_ptr<TLModalWindowController> CreateAccountWizardViewController::createModalWindowController()
{
    return std::make_unique<TLModalWindowController>(QStringLiteral("CreateBudgetWindowController"));
}

void CreateAccountWizardViewController::installStack(std::unique_ptr<TLViewController> root)
{
    // The raw pointer is taken before the move, which empties the unique_ptr. From then on pages_
    // owns the page, and the navigation controller works with the plain pointer.
    TLViewController* r = root.get();
    pages_.push_back(std::move(root));
    nav_ = std::make_unique<TLWizardNavigationController>(r);
    View* v = view();
    View* nv = nav_->view();
    nv->setFrame(v->bounds());
    nv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    v->addSubview(nv);
    r->view()->setFrame(nv->bounds());
    r->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
}

void CreateAccountWizardViewController::openAccountCreationSheetAction(QObject*)
{
    editMode_ = false;
    auto page = SelectAccountTypeWizardPageViewController::create();
    page->setDelegate(this);
    // Must come before installStack, because page is empty once it has been moved.
    setInitialFirstResponder(page->tableView() ? page->tableView()->tableView() : nullptr);
    installStack(std::move(page));
}

// An account of unknown kind installs no stack and leaves the mode and the stored account
// unchanged. Otherwise the form is the root of the stack, with no type list behind it, which fits
// the hidden Back button of edit mode.
void CreateAccountWizardViewController::openAccountEditSheetForAccount(const std::shared_ptr<TLAccount>& account)
{
    const std::optional<AccountKind> kind = accountKindOfAccount(account);
    if (!kind) {
        logMessage("General", LogLevel::Warning, "Account of an unknown kind cannot be edited");
        return;
    }
    editMode_ = true;
    accountToEdit_ = account;
    auto form = CreateAccountWizardPage1ViewController::createWithAccountClass(*kind);
    form->setDelegate(this);
    form->setIsEditMode(true);
    form->setAccountToEdit(account);
    setInitialFirstResponder(nullptr);
    installStack(std::move(form));
}

// Null until a stack has been installed.
TLViewController* CreateAccountWizardViewController::topPage() const
{
    return nav_ ? nav_->topViewController() : nullptr;
}

// A pushed page stays in pages_ until the wizard is destroyed, even after it is popped. Choosing
// Cash, going back and choosing Loan leaves three entries: the type page and both forms. Without a
// stack the page is simply destroyed on return.
void CreateAccountWizardViewController::pushPage(std::unique_ptr<TLViewController> page)
{
    if (!nav_ || !page)
        return;
    TLViewController* p = page.get();
    pages_.push_back(std::move(page));
    p->view()->setFrame(nav_->view()->bounds());
    nav_->pushViewController(p, true);
}

void CreateAccountWizardViewController::accountTypeDidSelected(AccountKind kind)
{
    // The list reports a choice with a delay, so the wizard may have been closed in the meantime.
    if (closed_)
        return;
    if (!isOnlineBankKind(kind)) {
        auto form = CreateAccountWizardPage1ViewController::createWithAccountClass(kind);
        form->setDelegate(this);
        pushPage(std::move(form));
        return;
    }
    TalloraManager* m = TalloraManager::sharedManager();
    if (!m)
        return;
    // The answer may arrive later. The wizard can then be destroyed, or closed and still waiting
    // for its deletion, so both conditions are checked before a page is pushed.
    QPointer<CreateAccountWizardViewController> self(this);
    m->isInternetAvailableWithMaxTimeout([self, kind](bool available) {
        if (!self || self->closed_)
            return;
        if (available) {
            self->pushOnlineBankPage(kind);
            return;
        }
        // No page is pushed without internet, so the type list stays in front and a manual type
        // can still be chosen.
        AccountWizardAlert alert;
        alert.messageKey = QStringLiteral("ALERT_NEED_INTERNET_FOR_THIS_FEATURE");
        alert.cancelKey = QStringLiteral("BTN_CANCEL");
        alert.window = self->view()->window();
        AccountWizardAlerts::show(alert);
    });
}

void CreateAccountWizardViewController::pushOnlineBankPage(AccountKind kind)
{
    // PayPal is itself the provider, so its name is handed over in advance and the search field is
    // turned off; for the online bank kind the user can search.
    auto page = SelectOnlineBankDataProviderVC::createWithNavController(nav_.get(), kind == AccountKind::PayPal ? QStringLiteral("PayPal") : QString());
    page->setDelegate(this);
    if (kind == AccountKind::PayPal)
        page->disableSearchField();
    pushPage(std::move(page));
}

void CreateAccountWizardViewController::accountTypeSelectionDidCanceled()
{
    close();
}

// Only takes the form off the stack. The object remains in pages_, so the code of the button that
// led here can still finish.
void CreateAccountWizardViewController::backToAccountTypeSelectionDidPressed()
{
    if (nav_)
        nav_->popViewControllerAnimated(true);
}

// These outcomes differ for the pages but not for the wizard, which closes without looking at the
// accounts. For a deletion this happens before the manager removes the account, since the page
// tells its delegate first.
void CreateAccountWizardViewController::accountDidCreated(const std::shared_ptr<TLAccount>&) { close(); }
void CreateAccountWizardViewController::accountsDidCreated(const std::vector<std::shared_ptr<TLAccount>>&) { close(); }
void CreateAccountWizardViewController::accountCreationDidCanceled() { close(); }
void CreateAccountWizardViewController::accountDidEdited(const std::shared_ptr<TLAccount>&) { close(); }
void CreateAccountWizardViewController::accountDidDeleted(const std::shared_ptr<TLAccount>&) { close(); }
void CreateAccountWizardViewController::accountEditionDidCanceled() { close(); }

void CreateAccountWizardViewController::close()
{
    if (closed_)
        return;
    // Set before anything else, so that a second call, for example from a handler of the closed
    // signal, returns at once.
    closed_ = true;
    // Whatever the pages hold that was never attached goes with them.
    for (const auto& p : pages_)
        if (auto* form = dynamic_cast<CreateAccountWizardPage1ViewController*>(p.get()))
            form->discardPendingWork();
    dismiss();
    // Sent while the wizard and its pages still exist, so that receivers called directly can use
    // them.
    emit closed();
    // Deletion waits for the event loop because close() is often called from a page's own handler,
    // and destroying the wizard here would destroy that page while its code is running.
    if (selfOwned_)
        deleteLater();
}

// The page in front decides what a key means: Escape cancels on the type list but goes back on a
// form for a new account. The comparison with this prevents endless recursion.
bool CreateAccountWizardViewController::processKeyPressing(QKeyEvent* event)
{
    if (TLViewController* top = topPage(); top && top != this)
        return top->processKeyPressing(event);
    return false;
}

// Takes the same path as processKeyPressing, so a key has the same effect whichever way it
// arrives.
bool CreateAccountWizardViewController::handleSpecilaKeyStroke(QKeyEvent* event)
{
    if (TLViewController* top = topPage(); top && top != this)
        return top->processKeyPressing(event);
    return false;
}

// The returned pointer is not the caller's to delete: with selfOwned_ set, close() schedules the
// deletion, and the pointer must not be used after that.
CreateAccountWizardViewController* CreateAccountWizardViewController::openForNewAccount(platform::ui::Window* above)
{
    auto* wizard = new CreateAccountWizardViewController();
    wizard->selfOwned_ = true;
    wizard->openAccountCreationSheetAction(nullptr);
    wizard->showAboveWindow(above);
    return wizard;
}

CreateAccountWizardViewController* CreateAccountWizardViewController::openForEditingAccount(const std::shared_ptr<TLAccount>& account,
                                                                                           platform::ui::Window* above)
{
    // Checked before the wizard is made, so an account of unknown kind gives null and shows no
    // empty window. openAccountEditSheetForAccount checks again because it can also be called
    // directly.
    if (!accountKindOfAccount(account))
        return nullptr;
    auto* wizard = new CreateAccountWizardViewController();
    wizard->selfOwned_ = true;
    wizard->openAccountEditSheetForAccount(account);
    wizard->showAboveWindow(above);
    return wizard;
}

void CreateAccountWizardViewController::registerSideBarForm()
{
    // Goes from the given widget to its top-level window, above which the wizard is shown. Without
    // a parent the wizard gets null.
    auto windowOf = [](QWidget* parent) { return parent ? platform::ui::Window::windowForWidget(parent->window()) : nullptr; };
    // The caller receives the wizard's view, not the wizard, which is why the wizard has to own
    // itself.
    SideBarForms::registerFactory(sideBarFormName(), [windowOf](QWidget* parent) -> QWidget* {
        CreateAccountWizardViewController* wizard = openForNewAccount(windowOf(parent));
        return wizard ? wizard->view() : nullptr;
    });
    // With an account: edit it.
    SideBarForms::registerObjectFactory(sideBarFormName(), [windowOf](QWidget* parent, const ObjectPtr& object) -> QWidget* {
        // An object that is not an account makes the cast null, and the factory then returns null
        // without opening anything.
        auto account = std::dynamic_pointer_cast<TLAccount>(object);
        CreateAccountWizardViewController* wizard = account ? openForEditingAccount(account, windowOf(parent)) : nullptr;
        return wizard ? wizard->view() : nullptr;
    });
}
