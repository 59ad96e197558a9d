/*
 * Lists the banks that the online banking providers offer, lets the user search and choose one,
 * and opens the page that carries on with it. viewDidLoad starts one fetch per provider; the last
 * answer hands the merged banks to a worker thread, and the finished list comes back to the main
 * thread in listBuilt. From then on searchTextChanged fills shown_ with positions in list_, and
 * the table, the selection and tapDone reach a bank through that mapping. Work that may outlive
 * the page checks alive_ before it touches any member.
 */
#include "app/onlinebanking/SelectOnlineBankDataProviderVC.h"

#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"
#include "app/onlinebanking/OnlineBankConnectVC.h"
#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"
#include "app/shell/ShellPeers.h"
#include "app/shell/ShellServices.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "core/online/OnlineBankService.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchField.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QThreadPool>

using platform::ui::Button;
using UiColumn = platform::ui::TableColumn;
using platform::ui::TableView;
using platform::ui::TextField;

namespace {

const QString kNameColumn = QStringLiteral("name");
const QString kServiceColumn = QStringLiteral("service");
const QColor kDetailsColor(90, 90, 90);

// Banks reported by a provider that are kept before the list is built.
constexpr size_t kExpectedBanks = 4000;

} // namespace

std::unique_ptr<SelectOnlineBankDataProviderVC> SelectOnlineBankDataProviderVC::createWithNavController(TLNavigationController* nav)
{
    return createWithNavController(nav, QString());
}

// filter_ is in place before view() is asked for, since the list is built from the page's fields
// once the providers have answered, and an answer may come quickly.
std::unique_ptr<SelectOnlineBankDataProviderVC> SelectOnlineBankDataProviderVC::createWithNavController(TLNavigationController* nav,
                                                                                                       const QString& filter)
{
    auto page = std::make_unique<SelectOnlineBankDataProviderVC>();
    page->filter_ = filter;
    page->navController_ = nav;
    page->view();
    return page;
}

// Both flags take effect when the list is built, not in the fetch: the providers are asked for all
// their banks and the build options carry the flags.
std::unique_ptr<SelectOnlineBankDataProviderVC> SelectOnlineBankDataProviderVC::createWithNavController(TLNavigationController* nav,
                                                                                                       bool hideInvestmentBanks,
                                                                                                       bool hideNoneInvestmentBanks)
{
    auto page = std::make_unique<SelectOnlineBankDataProviderVC>();
    page->hideInvestments_ = hideInvestmentBanks;
    page->hideNoneInvestments_ = hideNoneInvestmentBanks;
    page->navController_ = nav;
    page->view();
    return page;
}

SelectOnlineBankDataProviderVC::SelectOnlineBankDataProviderVC() : WizardPageViewController(QStringLiteral("SelectOnlineBankDataProviderVC")) {}

// The table holds plain pointers to this page as data source and delegate, so they are cleared
// before the page goes. table_ is unset if the view was never built.
SelectOnlineBankDataProviderVC::~SelectOnlineBankDataProviderVC()
{
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

// An empty result is a valid answer: tapCantFindYourBankButton then shows its message without the
// contact button.
QString SelectOnlineBankDataProviderVC::bankRequestPageAddress()
{
    return shell::configured(QStringLiteral("SaltEdgeBankRequestURL"));
}

View* SelectOnlineBankDataProviderVC::buildView()
{
    const Size s = OnlineBankConnectVC::pageSize();
    auto* root = OnlineBankConnectVC::makePageRoot(this, QString());

    auto* search = new platform::ui::SearchField(Rect(20, s.height - 76, s.width - 40, 28));
    search->setPlaceholder(LSTR(QStringLiteral("LBL_SEARCH_BANK")));
    search->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    search->setTextDidChange([this](TextField* f) { searchTextChanged(f->stringValue()); });
    // Arrow keys typed in the search field move the table's selection, so the user can type and
    // choose without leaving the field. Returning false leaves every other command to the field.
    search->setCommandHandler([this](platform::ui::SearchField*, const QString& selector) {
        if (selector == QLatin1String("moveUp:")) {
            moveSelection(-1);
            return true;
        }
        if (selector == QLatin1String("moveDown:")) {
            moveSelection(1);
            return true;
        }
        return false;
    });
    root->addSubview(search);
    searchField_ = search;

    // The list ends at 58 + (height - 144) = height - 86, ten points short of the search field at
    // height - 76. The 58 points below it are left for the button bar.
    auto* scroll = new platform::ui::ScrollView(Rect(20, 58, s.width - 40, s.height - 144));
    scroll->setHasVerticalScroller(true);
    scroll->setAutohidesScrollers(true);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* table = new TableView(Rect(0, 0, s.width - 40, s.height - 144));
    auto name = std::make_unique<UiColumn>(kNameColumn);
    name->setWidth(s.width - 260);
    name->dataCell()->setFont(platform::ui::systemFont(13));
    table->addTableColumn(std::move(name));
    auto service = std::make_unique<UiColumn>(kServiceColumn);
    service->setWidth(200);
    service->dataCell()->setFont(platform::ui::systemFont(11));
    table->addTableColumn(std::move(service));
    // Added columns each take the rest of the width as the last one: the
    // widths are set once all are in.
    table->tableColumnWithIdentifier(kNameColumn)->setWidth(s.width - 40 - 200);
    // On a page 700 wide the table is 660: the name column gets 460 and the service column the
    // remaining 200.
    table->sizeLastColumnToFit();
    table->setRowHeight(26);
    // Several rows may be chosen for copy(), which takes them all; tapDone goes on with the first
    // one only.
    table->setAllowsMultipleSelection(true);
    table->setGridStyleMask(platform::ui::TableViewSolidHorizontalGridLine);
    scroll->setDocumentView(table);
    root->addSubview(scroll);
    scroll_ = scroll;
    table_ = table;

    auto* empty = TextField::label(QString(), Rect(60, s.height / 2 - 20, s.width - 120, 40));
    empty->setAlignment(Qt::AlignHCenter);
    empty->setTextColor(kDetailsColor);
    empty->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
    // Hidden while loading, so an unfinished list is not reported as an empty one;
    // searchTextChanged decides once there is a list.
    empty->setHidden(true);
    root->addSubview(empty);
    emptyLabel_ = empty;

    const OnlineBankConnectVC::PageBar bar = OnlineBankConnectVC::addPageBar(
        root, [this] { tapBack(); }, [this] { tapCantFindYourBankButton(); }, [this] { tapDone(); });
    spinner_ = bar.spinner;
    backButton_ = bar.back;
    cantFindButton_ = bar.middle;
    doneButton_ = bar.next;
    return root;
}

void SelectOnlineBankDataProviderVC::viewDidLoad()
{
    WizardPageViewController::viewDidLoad();
    titleLabel()->setStringValue(LSTR(QStringLiteral("LBL_SELECT_BANK")));
    cantFindButton_->setTitle(LSTR(QStringLiteral("LBL_CANT_FIND_YOUR_BANK")));
    backButton_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_NEXT")));
    table_->setDataSource(this);
    table_->setDelegate(this);
    setInitialFirstResponder(searchField_);
    // With no list yet this disables Next. Loading comes last because its results are shown
    // through the outlets and the data source set above.
    updateDoneButton();
    startLoading();
}

void SelectOnlineBankDataProviderVC::viewDidAppear(bool animated)
{
    WizardPageViewController::viewDidAppear(animated);
    // The casts give both branches the common type View*. A hidden search field must not get the
    // focus, so the table takes it instead.
    View* focus = searchDisabled_ ? static_cast<View*>(table_) : static_cast<View*>(searchField_);
    if (focus)
        if (platform::ui::Window* w = focus->window())
            w->makeFirstResponder(focus);
}

void SelectOnlineBankDataProviderVC::disableSearchField()
{
    // Remembered as well as applied, because viewDidAppear chooses the focus again each time. The
    // hidden field stays in place and listBuilt still reads its text.
    searchDisabled_ = true;
    if (searchField_)
        searchField_->setHidden(true);
    setInitialFirstResponder(table_);
}

// ---- Loading

void SelectOnlineBankDataProviderVC::startLoading()
{
    spinner_->setHidden(false);
    spinner_->startAnimation();
    // Shared by the callbacks of all services, so it lives until the last of them is gone. Its
    // members have no lock: the answers must come one at a time.
    struct Pending {
        int count = 0;
        bool anyFailed = false;
        std::vector<OnlineBankInfoPtr> merged;
        std::vector<OnlineBankServicePtr> services;
    };
    auto pending = std::make_shared<Pending>();
    pending->merged.reserve(kExpectedBanks);
    for (const QString& id : OnlineBankServicesFactory::availableServicesIds())
        if (auto service = OnlineBankServicesFactory::serviceById(id))
            pending->services.push_back(std::move(service));
    // The full count is set before the first fetch. If it grew inside the loop, a service
    // answering at once would bring it to zero and finish the list with only its own banks.
    pending->count = int(pending->services.size());
    // With no provider there is no callback to wait for, so an empty list is sent down the usual
    // path. That stops the spinner and shows the text for banks not offered.
    if (pending->count == 0) {
        listsArrived({}, false);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The services stay alive until the last one has answered.
    for (const auto& service : std::vector<OnlineBankServicePtr>(pending->services)) {
        // Runs once per service, whether it succeeded or failed. With three services the count
        // goes 3, 2, 1, 0 and only the last call continues. The lambda holds a plain this, so
        // alive is checked before any member is used.
        auto answered = [this, alive, pending] {
            if (--pending->count != 0)
                return;
            if (alive.expired()) {
                // The clearing is needed even when the page is gone: pending holds the services,
                // their callbacks hold pending, and this ring would otherwise keep itself alive.
                platform::performOnMainThread([pending] { pending->services.clear(); });
                return;
            }
            listsArrived(std::move(pending->merged), pending->anyFailed);
            // The services let go of their callbacks (which hold them) once
            // the last of them has returned.
            platform::performOnMainThread([pending] { pending->services.clear(); });
        };
        // Each service has to call exactly one of the two callbacks, exactly once. A missing
        // answer would leave the spinner running, and a second one would upset the count.
        service->fetchBanksDataProviders(
            [pending, answered](const std::vector<OnlineBankInfoPtr>& banks) {
                pending->merged.insert(pending->merged.end(), banks.begin(), banks.end());
                answered();
            },
            [pending, answered](const Error&) {
                // A failure does not discard the banks of the other providers; it only affects
                // which text an empty list shows.
                pending->anyFailed = true;
                answered();
            });
    }
}

void SelectOnlineBankDataProviderVC::listsArrived(std::vector<OnlineBankInfoPtr> merged, bool aProviderFailed)
{
    providerFailed_ = aProviderFailed;
    OnlineBankProviderList::Options options;
    options.filter = filter_;
    options.hideInvestmentsBanks = hideInvestments_;
    options.hideNoneInvestmentsBanks = hideNoneInvestments_;
    // The merged banks stand in the order in which the providers happened to answer, so the build
    // is also given the fixed order of the service ids.
    options.serviceOrder = OnlineBankServicesFactory::availableServicesIds();
    // The worker gets copies of all it needs and never reads the page. alive and self are only
    // tested back on the main thread, since the page may be closed while the list is being built.
    std::weak_ptr<bool> alive = alive_;
    QPointer<SelectOnlineBankDataProviderVC> self(this);
    // Folding the texts of thousands of banks takes a while: off the main thread.
    QThreadPool::globalInstance()->start([merged = std::move(merged), options, alive, self]() mutable {
        OnlineBankProviderListPtr list = OnlineBankProviderList::build(std::move(merged), options);
        platform::performOnMainThread([list, alive, self] {
            if (!alive.expired() && self)
                self->listBuilt(list);
        });
    });
}

void SelectOnlineBankDataProviderVC::listBuilt(OnlineBankProviderListPtr list)
{
    list_ = std::move(list);
    spinner_->stopAnimation();
    spinner_->setHidden(true);
    // Text typed during loading was stored but not searched, as there was no list. Running the
    // search with the field's present text catches up, and an empty field goes the same way.
    searchTextChanged(searchField_ ? searchField_->stringValue() : QString());
}

// ---- Searching and the table

void SelectOnlineBankDataProviderVC::searchTextChanged(const QString& text)
{
    searchText_ = text;
    if (!list_)
        return;
    // The chosen banks stay chosen while they still show.
    const std::vector<OnlineBankInfoPtr> chosen = selectedBanks();
    // The selection is a set of row numbers that mean something only together with the old shown_,
    // so the chosen banks had to be read before this line replaces it.
    shown_ = list_->search(text);
    table_->reloadData();
    // Finds the new rows of the banks chosen before and stops once all are found. If A and B were
    // chosen and the new rows are C, A, D, keep becomes {1}: B no longer shows and is dropped.
    platform::ui::IndexSet keep;
    for (size_t row = 0; row < shown_.size() && keep.size() < chosen.size(); ++row)
        if (std::find(chosen.begin(), chosen.end(), list_->bankAt(shown_[row])) != chosen.end())
            keep.insert(long(row));
    // When nothing chosen is left, or on the first listing, the first row is taken, so that Next
    // has a bank whenever any row shows.
    if (keep.empty() && !shown_.empty())
        keep.insert(0);
    table_->selectRowIndexes(keep, false);
    if (!keep.empty())
        table_->scrollRowToVisible(*keep.begin());
    emptyLabel_->setStringValue(LSTR(emptyListTextKey()));
    emptyLabel_->setHidden(!shown_.empty());
    updateDoneButton();
}

// Separates a search without hits from a list without banks. If the list holds 4000 banks and none
// matches, the answer is LBL_NO_BANKS_FOUND even if a provider failed; the failure counts only
// when the list itself is empty.
QString SelectOnlineBankDataProviderVC::emptyListTextKey() const
{
    if (list_ && list_->count() > 0)
        return QStringLiteral("LBL_NO_BANKS_FOUND");
    // An empty list is the network's fault only when a provider did not answer;
    // providers that answered with no banks (for this kind of account) offer none.
    return providerFailed_ ? QStringLiteral("LBL_NO_BANKS_AVAILABLE") : QStringLiteral("LBL_NO_BANKS_OFFERED");
}

bool SelectOnlineBankDataProviderVC::isEmptyListTextShown() const
{
    return emptyLabel_ && !emptyLabel_->hidden() && emptyLabel_->stringValue() == LSTR(emptyListTextKey());
}

// Goes from row to position in list_ to bank: with shown_ = {5, 12}, row 1 gives bank 12. A row
// outside shown_, or any row before the list is there, gives null, which callers must check.
OnlineBankInfoPtr SelectOnlineBankDataProviderVC::shownBankAt(long row) const
{
    if (!list_ || row < 0 || row >= long(shown_.size()))
        return nullptr;
    return list_->bankAt(shown_[size_t(row)]);
}

// Rows that no longer lead to a bank are left out, so the result holds no null but may be shorter
// than the table's selection.
std::vector<OnlineBankInfoPtr> SelectOnlineBankDataProviderVC::selectedBanks() const
{
    std::vector<OnlineBankInfoPtr> out;
    if (!table_)
        return out;
    for (long row : table_->selectedRowIndexes())
        if (auto bank = shownBankAt(row))
            out.push_back(std::move(bank));
    return out;
}

long SelectOnlineBankDataProviderVC::numberOfRowsInTableView(TableView*)
{
    return long(shown_.size());
}

QVariant SelectOnlineBankDataProviderVC::objectValueForTableColumn(TableView*, UiColumn* column, long row)
{
    const OnlineBankInfoPtr bank = shownBankAt(row);
    if (!bank)
        return {};
    if (column->identifier() == kNameColumn)
        return bank->name;
    // The country codes follow the details after a dot, as in "details · DE, AT"; a bank without
    // codes gets no trailing separator.
    QString details = OnlineBankProviderList::bankInfoDetailsTextRepresentation(*bank);
    if (!bank->countriesCodes.isEmpty())
        details += QStringLiteral(" · ") + bank->countriesCodes.join(QStringLiteral(", "));
    return details;
}

void SelectOnlineBankDataProviderVC::willDisplayCell(TableView* table, platform::ui::TableCell* cell, UiColumn* column, long row)
{
    // The chosen row's details are white on the selection; the colour is
    // the table's, never written into the banks (they are the providers'
    // cached records, which go to disk).
    if (column->identifier() == kNameColumn)
        cell->setTextColor(Qt::black);
    else
        cell->setTextColor(table->isRowSelected(row) ? QColor(Qt::white) : kDetailsColor);
}

void SelectOnlineBankDataProviderVC::tableViewDoubleClickRow(TableView*, long row)
{
    // The check drops double clicks outside the rows. tapDone works from the table's selection,
    // not from this row number.
    if (row >= 0 && row < long(shown_.size()))
        tapDone();
}

void SelectOnlineBankDataProviderVC::tableViewSelectionDidChange(TableView*)
{
    updateDoneButton();
}

void SelectOnlineBankDataProviderVC::moveSelection(int delta)
{
    // Needed before the clamp below: with no rows its upper bound would be -1, under the lower
    // bound 0, which std::clamp does not allow.
    if (shown_.empty())
        return;
    const long current = table_->selectedRow();
    // With nothing selected either direction starts at the first row. Otherwise the step stops at
    // the ends: in five rows, going down from row 4 gives 5, which is clamped back to 4.
    long next = current < 0 ? 0 : current + delta;
    next = std::clamp(next, 0L, long(shown_.size()) - 1);
    table_->selectRowIndexes({next}, false);
    table_->scrollRowToVisible(next);
}

void SelectOnlineBankDataProviderVC::updateDoneButton()
{
    // Next needs a finished list as well as a selected row. The button is checked because the
    // selection can be reported before or after the outlets exist.
    if (doneButton_)
        doneButton_->setEnabled(list_ && table_ && table_->selectedRow() >= 0);
}

// ---- Actions

void SelectOnlineBankDataProviderVC::tapBack()
{
    if (navController_)
        navController_->popViewControllerAnimated(true);
}

TLViewController* SelectOnlineBankDataProviderVC::nextPage() const
{
    return nextPage_.get();
}

void SelectOnlineBankDataProviderVC::tapDone()
{
    const std::vector<OnlineBankInfoPtr> chosen = selectedBanks();
    // The page keys call tapDone without going through the button, so it can run while Next is
    // disabled, for instance during loading.
    if (chosen.empty() || !navController_)
        return;
    const OnlineBankInfoPtr bank = chosen.front();
    AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Online Banking"), QStringLiteral("Select Bank / tapNext"));
    TalloraManager* m = TalloraManager::sharedManager();
    // Without a manager there is no user either, so the branch below returns and m is not null in
    // the code after it.
    const std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    if (!user || user->syncLogin().isEmpty()) {
        // Online banking needs the sync login: sign up or log in first.
        CreateAccountWizardPageViewControllerDelegate* wizard = delegate_;
        std::weak_ptr<bool> alive = alive_;
        // Captures the wizard pointer and alive by value instead of the page, because telling the
        // wizard of the cancel may close this page. The cancel comes before the sign-up or login
        // action, so that action starts with the wizard already told to end.
        auto leaveFor = [wizard, alive](const char* action) {
            if (alive.expired())
                return;
            if (wizard)
                wizard->accountCreationDidCanceled();
            SyncAccountScreens::shared()->performSyncMenuAction(QString::fromLatin1(action));
        };
        TLAlertView::showWithTitle(QString(), LSTR(QStringLiteral("LBL_OB_REQUIRES_ZL")), LSTR(QStringLiteral("BTN_CANCEL")),
                                   LSTR(QStringLiteral("BTN_SIGN_UP")), [leaveFor] { leaveFor("tapCreateAccount:"); },
                                   LSTR(QStringLiteral("BTN_LOGIN")), [leaveFor] { leaveFor("toggleLogin:"); });
        return;
    }
    const std::shared_ptr<OnlineBank> onlineBank = m->onlineBankForOnlineBankingServiceId(bank->serviceId, bank->code);
    // Counts the accounts over all logins of the bank: two logins with 0 and 3 accounts give 3 and
    // lead to the account list. A bank whose logins have no accounts goes to the connect screen,
    // as an unknown bank does.
    size_t fetchedAccounts = 0;
    if (onlineBank)
        for (const auto& bankUser : onlineBank->onlineBankUsers())
            fetchedAccounts += bankUser->onlineBankAccounts().size();
    if (onlineBank && fetchedAccounts > 0) {
        // Only the bank is filled in, since the accounts to be listed may belong to several
        // logins.
        auto connection = std::make_shared<OnlineBankConnectionInfo>();
        connection->bankInfo = bank;
        auto page = SelectOnlineAccountToCreateVC::createWithOnlineBankService(OnlineBankServicesFactory::serviceById(bank->serviceId), true,
                                                                              connection, navController_, accountToConnect_);
        page->setDelegate(delegate_);
        nextPage_ = std::move(page);
    } else {
        auto screen = OnlineBankConnectVC::createForOnlineService(bank->serviceId, navController_.data());
        // Returns before nextPage_ is changed, so the user stays on this page and can choose
        // another bank.
        if (!screen) {
            logMessage("General", LogLevel::Warning, "No connect screen for the bank's provider");
            return;
        }
        screen->setDelegate(delegate_);
        screen->setAccountToConnect(accountToConnect_);
        screen->setOnlineBankService(OnlineBankServicesFactory::serviceById(bank->serviceId));
        screen->setOnlineBankInfo(bank);
        nextPage_ = std::move(screen);
    }
    // nextPage_ owns the page and the navigation controller is given a plain pointer, so the page
    // must stay held here while it is on the stack. The frame is set first so that it is pushed at
    // the size of the controller's view.
    nextPage_->view()->setFrame(navController_->view()->bounds());
    navController_->pushViewController(nextPage_.get(), true);
}

void SelectOnlineBankDataProviderVC::tapCantFindYourBankButton()
{
    const QString address = bankRequestPageAddress();
    const QString title = LSTR(QStringLiteral("LBL_CANT_FIND_YOUR_BANK"));
    const QString message = LSTR(QStringLiteral("LBL_CANT_FIND_YOUR_BANK_INFO"));
    // Zero stands for the Cancel button, in both forms of the alert; only that answer is recorded
    // here.
    long pressed = 0;
    if (address.isEmpty()) {
        // Without the request page's address there is nothing to open.
        pressed = TLAlertView::showWithTitle(title, message, LSTR(QStringLiteral("BTN_CANCEL")), {}, QString(), {});
    } else {
        pressed = TLAlertView::showWithTitle(title, message, LSTR(QStringLiteral("BTN_CANCEL")), LSTR(QStringLiteral("BTN_CONTACT_US")),
                                             [address] { shell::openURL(QUrl(address)); });
    }
    if (pressed == 0)
        AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Online Banking"),
                                                                       QStringLiteral("Select Bank / Can't Find Your Bank? alert"),
                                                                       QStringLiteral("Cancel"));
}

void SelectOnlineBankDataProviderVC::copy()
{
    QString text;
    // Both values go into one arg() call, which fills the places in a single pass, so a bank name
    // that contains "%2" is copied as it is.
    for (const auto& bank : selectedBanks())
        text += QStringLiteral("%1, %2").arg(bank->name, OnlineBankProviderList::bankInfoDetailsTextRepresentation(*bank));
    // With nothing selected the pasteboard keeps what it had.
    if (!text.isEmpty())
        platform::ui::Pasteboard::setString(text);
}

bool SelectOnlineBankDataProviderVC::processKeyPressing(QKeyEvent* event)
{
    if (!event)
        return false;
    // answerPageKey gives a value only when it has dealt with the key, and that value is passed on
    // even if it is false. Only keys without an answer reach the switch.
    if (const auto taken = answerPageKey(*event, [this] { tapBack(); }, [this] { tapDone(); }))
        return *taken;
    // Number pad arrows carry KeypadModifier and count as plain, while Shift+Down does not and is
    // left alone.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_C:
        if (event->modifiers() != Qt::ControlModifier)
            return false;
        // A selection in the search field copies its own text.
        if (searchField_ && searchField_->lineEdit() && searchField_->lineEdit()->hasFocus() && searchField_->lineEdit()->hasSelectedText())
            return false;
        copy();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // A focused table handles the arrows itself, so they are not taken here as well.
        if (!plain || (table_ && table_->hasFocus()))
            return false;
        moveSelection(event->key() == Qt::Key_Up ? -1 : 1);
        return true;
    default:
        return false;
    }
}
