/*
 * Shows credit cards as a reorderable list and offers the form in which one card is created or
 * edited. The list keeps its cards sorted by display order, redraws or drops a row when the
 * manager's card events arrive, and hands view, edit and delete requests to its delegate. Dragging
 * a row sends a small payload from the table view back to the list, which moves the card and
 * stores its new position through TalloraManager. The form checks its fields, saves through the
 * same manager and then informs its own delegate, which decides what happens to the form next.
 */
#include "app/accounts/wizard/CreditCardsViewControllers.h"

#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "app/toolkit/SheetKeys.h"
#include "app/shell/ShellFacade.h"
#include "app/toolkit/PopoversManager.h"
#include "core/foundation/CreditCardFromatter.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/CreditCard.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PopUpButton.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QDataStream>
#include <QDateTime>
#include <QKeyEvent>
#include <algorithm>

using platform::ui::Button;

namespace {

int monthOf(const Date& d) { return DateHelper::monthFromDate(d); }
int yearOf(const Date& d) { return DateHelper::yearFromDate(d); }

// The date with another month or year, the day kept within the new month.
Date withYearMonth(const Date& d, int year, int month)
{
    // The time of day is carried over along with the day. The day is cut to the length of the
    // target month: 31 January moved to February 2025 gives 28 February, and 29 February 2024
    // moved to 2025 gives 28 February. Without the cut QDate would be invalid.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(qint64(d.timeIntervalSince1970() * 1000.0));
    const QDate first(year, month, 1);
    const QDate day(year, month, std::min(t.date().day(), first.daysInMonth()));
    return Date(double(QDateTime(day, t.time()).toMSecsSinceEpoch()) / 1000.0);
}
Date dateBySettingMonth(const Date& d, int month) { return withYearMonth(d, yearOf(d), month); }
Date dateBySettingYear(const Date& d, int year) { return withYearMonth(d, year, monthOf(d)); }

} // namespace

// ---------------------------------------------------------------------------
// Drag payload

QByteArray card_drag::encodeRows(const std::vector<long>& rows)
{
    // The layout is a 32-bit tag, the process id, a 32-bit count and then one 64-bit value per
    // row, so a single row takes 4 + 8 + 4 + 8 = 24 bytes. decodeRows reads the same types in the
    // same order; change both together.
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(0x54434452) << qint64(QCoreApplication::applicationPid()) << quint32(rows.size());
    for (long r : rows)
        s << qint64(r);
    return out;
}

// Gives the rows back only if the whole payload is acceptable for a table of rowCount rows; one
// bad row rejects all of them. A successful result holds at least one row, which acceptDrop relies
// on when it takes the front one.
std::optional<std::vector<long>> card_drag::decodeRows(const QByteArray& payload, long rowCount)
{
    QDataStream s(payload);
    quint32 magic = 0, n = 0;
    qint64 pid = 0;
    s >> magic >> pid >> n;
    // Row numbers mean something only inside the process that wrote them, hence the comparison of
    // process ids. The count is limited to rowCount before the loop, so a huge number in the
    // payload cannot drive it. A negative rowCount is treated as 0, which leaves no valid count.
    if (s.status() != QDataStream::Ok || magic != 0x54434452 || pid != qint64(QCoreApplication::applicationPid()) || n == 0 ||
        n > quint32(std::max<long>(rowCount, 0)))
        return std::nullopt;
    std::vector<long> rows;
    for (quint32 i = 0; i < n; ++i) {
        qint64 r = -1;
        s >> r;
        // The stream status catches a payload that ends before the promised number of rows; the
        // range check keeps each row usable as an index into the current cards.
        if (s.status() != QDataStream::Ok || r < 0 || r >= rowCount)
            return std::nullopt;
        rows.push_back(long(r));
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Row view

CreditCardsTableCellView::CreditCardsTableCellView(const Rect& frame) : TLTableViewCell(frame)
{
    icon_ = new ImageView(Rect(6, 8, 40, 28));
    addSubview(icon_);
    number_ = TextField::label(QString(), Rect(54, 22, 220, 18));
    number_->setFont(platform::ui::systemFont(13, true));
    addSubview(number_);
    name_ = TextField::label(QString(), Rect(54, 4, 130, 16));
    name_->setFont(platform::ui::systemFont(11));
    addSubview(name_);
    ccvExpire_ = TextField::label(QString(), Rect(150, 4, 140, 16));
    ccvExpire_->setAlignment(Qt::AlignRight);
    ccvExpire_->setFont(platform::ui::systemFont(11));
    addSubview(ccvExpire_);
    setTextLabel(number_);
}

// Fills the cell from the card, with number and code readable only when shouldReveal is set. A
// null card leaves the cell showing what it had before.
void CreditCardsTableCellView::setCreditCard(const std::shared_ptr<CreditCard>& card, bool shouldReveal)
{
    if (!card)
        return;
    icon_->setImage(card->creditCardIcon());
    const QString number = card->number();
    number_->setStringValue(shouldReveal ? formattedCreditCardNumber(number) : secureFormattedCreditCardNumber(number));
    name_->setStringValue(card->holderName());
    const OptionalDate expiry = card->expireDate();
    const QString code = shouldReveal ? formattedCCV(card->ccvCode()) : secureFormattedCCV(card->ccvCode());
    // A card without an expiry date shows as "0 / 0" before the code; one expiring in March 2027
    // shows as "3 / 2027". The code is put in by the last arg call, so nothing in it can be taken
    // for a placeholder.
    ccvExpire_->setStringValue(QStringLiteral("%1 / %2, %3").arg(expiry ? monthOf(*expiry) : 0).arg(expiry ? yearOf(*expiry) : 0).arg(code));
}

void CreditCardsTableCellView::resizeEvent(QResizeEvent* e)
{
    TLTableViewCell::resizeEvent(e);
    // The minimums keep the labels usable in a narrow cell. At a width of 400 the expiry label
    // starts at 250 and, being 140 wide, ends 10 short of the right edge; below a width of 300 it
    // stays at 150.
    number_->setWidth(std::max(60.0, width() - 60));
    ccvExpire_->setX(std::max(150.0, width() - 150));
}

// ---------------------------------------------------------------------------
// Card table: drag and drop

CreditCardsTableView::CreditCardsTableView(CreditCardsTableViewController* list) : TLDynamicTableView(Rect()), list_(list)
{
    setAcceptDrops(true);
}

// Turns a point into a row index and a flag for "onto the row". The first quarter of a row's
// height means insert before it, the last quarter insert after it, and the middle half is on the
// row. In a row 40 high, offset 5 of row 2 gives {2, false}, offset 35 gives {3, false} and offset
// 20 gives {2, true}.
std::pair<long, bool> CreditCardsTableView::dropTarget(Point at) const
{
    const long n = numberOfRows();
    const long row = rowAtPoint(at);
    if (row < 0)
        return {n, false};  // below the last row
    const Rect r = rectOfRow(row);
    const double quarter = r.height() / 4;
    if (at.y < r.y() + quarter)
        return {row, false};
    if (at.y > r.maxY() - quarter)
        return {row + 1, false};
    return {row, true};
}

bool CreditCardsTableView::mouseDragged(const platform::ui::MouseEvent& e)
{
    const long row = list_ ? rowToDrag(e) : -1;
    if (row < 0)
        return false;
    // Only the row's index travels in the drag, not the card itself, so no card data reaches the
    // pasteboard from here.
    runRowDrag(card_drag::kMimeType, list_->writeRowsToPasteboard({row}), Qt::MoveAction, Qt::MoveAction);
    return true;
}

void CreditCardsTableView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData() && e->mimeData()->hasFormat(card_drag::kMimeType))
        e->acceptProposedAction();
    else
        e->ignore();
}

void CreditCardsTableView::dragMoveEvent(QDragMoveEvent* e)
{
    // The pointer position is judged anew on each move, so the drag is refused over the middle of
    // a row and accepted again near its edges. This matches acceptDrop, which turns down drops
    // onto a row.
    const auto [row, onto] = dropTarget(pointFromQt(e->position()));
    (void)row;
    if (!onto && e->mimeData() && e->mimeData()->hasFormat(card_drag::kMimeType))
        e->acceptProposedAction();
    else
        e->ignore();
}

// Does the work of a drop from plain data and a point, without needing an event. The checks run
// left to right, so list_ and mime are tested before they are used, and the result is true only
// when the list took the card.
bool CreditCardsTableView::handleDrop(const QMimeData* mime, Point at)
{
    const auto [row, onto] = dropTarget(at);
    return list_ && mime && mime->hasFormat(card_drag::kMimeType) && list_->acceptDrop(mime->data(card_drag::kMimeType), row, onto);
}

void CreditCardsTableView::dropEvent(QDropEvent* e)
{
    if (handleDrop(e->mimeData(), pointFromQt(e->position())))
        e->acceptProposedAction();
    else
        e->ignore();
}

// ---------------------------------------------------------------------------
// Card list

TLDynamicTableView* CreditCardsTableViewController::createTableView()
{
    // The table gets a pointer back to this controller, since it asks the list to write the drag
    // payload and to accept drops.
    return new CreditCardsTableView(this);
}

CreditCardsTableViewController::CreditCardsTableViewController() : TLTableViewController(QStringLiteral("CreditCardsTableViewController")) {}

CreditCardsTableViewController::~CreditCardsTableViewController()
{
    // The observers are registered under this pointer and have to go with it; the QPointer in the
    // callbacks is a second guard.
    TalloraManager::removeObserver(this);
}

void CreditCardsTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    // Loading the view empties the list, so cards have to be set after the view exists. Removing
    // the observer before adding it keeps a repeated load from registering the callbacks twice.
    cards_.clear();
    TalloraManager::removeObserver(this);
    QPointer<CreditCardsTableViewController> self(this);
    TalloraManager::addObserver(this, tallora_events::CeditCardChanged, [self](const Notification& n) {
        if (self)
            self->onCreditCardChanged(std::dynamic_pointer_cast<CreditCard>(n.object));
    });
    TalloraManager::addObserver(this, tallora_events::CeditCardDeleted, [self](const Notification& n) {
        if (self)
            self->onCreditCardDeleted(std::dynamic_pointer_cast<CreditCard>(n.object));
    });
    processAllEvents();
}

// Cards with the same display order keep their present sequence, because the sort is stable: a
// card appended with order 3 ends up after the one already there with order 3. The comparison
// dereferences each entry, so cards_ must hold no null pointers; setCreditCards and addCreditCard
// filter them out.
void CreditCardsTableViewController::sortCards()
{
    std::stable_sort(cards_.begin(), cards_.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
}

void CreditCardsTableViewController::reload()
{
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

void CreditCardsTableViewController::setCreditCards(const std::vector<std::shared_ptr<CreditCard>>& cards)
{
    // The view must be loaded before cards_ is filled, because viewDidLoad clears it; a load
    // triggered later would wipe the cards set here.
    view();
    cards_.clear();
    for (const auto& c : cards)
        if (c)
            cards_.push_back(c);
    sortCards();
    reload();
}

void CreditCardsTableViewController::addCreditCard(const std::shared_ptr<CreditCard>& card)
{
    if (!card)
        return;
    cards_.push_back(card);
    sortCards();
    reload();
}

// Shows one card unmasked, found by pointer identity and not by its number. If its row already has
// a cell, that cell is refilled at once and the request is finished. Otherwise shouldReveal_ and
// revealed_ stay set for updateCellViewForDisplay to pick up.
void CreditCardsTableViewController::revealCard(const std::shared_ptr<CreditCard>& card)
{
    const auto it = std::find(cards_.begin(), cards_.end(), card);
    if (it == cards_.end())
        return;
    shouldReveal_ = true;
    revealed_ = card;
    if (CreditCardsTableCellView* cell = cellForRow(long(it - cards_.begin()))) {
        cell->setCreditCard(card, true);
        shouldReveal_ = false;
    }
}

// Null when there is no table or the table returns no cell of this type for the row, so callers
// have to check.
CreditCardsTableCellView* CreditCardsTableViewController::cellForRow(long row)
{
    TLDynamicTableView* t = tableView();
    return t ? dynamic_cast<CreditCardsTableCellView*>(t->cellForRowAtIndex(row)) : nullptr;
}

// Refills the card's cell alone, without sorting or reloading the table. It does nothing while
// selfEditing_ is set, which is the case while acceptDrop stores a new position, nor when the
// event's object was not a CreditCard and the cast gave null.
void CreditCardsTableViewController::onCreditCardChanged(const std::shared_ptr<CreditCard>& card)
{
    if (selfEditing_ || !card)
        return;
    const auto it = std::find(cards_.begin(), cards_.end(), card);
    if (it == cards_.end())
        return;
    // A reload masks the card again.
    if (CreditCardsTableCellView* cell = cellForRow(long(it - cards_.begin())))
        cell->setCreditCard(card, false);
}

void CreditCardsTableViewController::onCreditCardDeleted(const std::shared_ptr<CreditCard>& card)
{
    const auto it = std::find(cards_.begin(), cards_.end(), card);
    if (it == cards_.end())
        return;
    cards_.erase(it);
    // Erasing shifts the rows behind the card, so an old index could now point at a different
    // card; the selection is cleared instead.
    selected_ = -1;
    reload();
}

long CreditCardsTableViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(cards_.size());
}

QString CreditCardsTableViewController::identifierForRow(long)
{
    return QStringLiteral("CreditCardsTableCellView");
}

View* CreditCardsTableViewController::createTableCellViewForRow(long, const QString&)
{
    auto* cell = TLTableViewCell::create<CreditCardsTableCellView>();
    auto menu = std::make_shared<platform::ui::Menu>();
    // The menu handlers can run after the controller is gone, so they hold it through a QPointer
    // and check it first.
    QPointer<CreditCardsTableViewController> self(this);
    struct Entry {
        const char* key;
        void (CreditCardsTableViewController::*fn)();
    };
    for (const Entry& e : {Entry{"BTN_VIEW", &CreditCardsTableViewController::tapMenuView}, Entry{"BTN_EDIT", &CreditCardsTableViewController::tapMenuEdit},
                           Entry{"BTN_DELETE", &CreditCardsTableViewController::tapMenuDelete}}) {
        platform::ui::MenuItem* item = menu->addItemWithTitle(LSTR(QString::fromLatin1(e.key)), QString());
        // The entry lives in the loop's temporary list, so the handler captures a copy of the
        // member pointer and not a reference to the entry.
        auto fn = e.fn;
        item->setHandler([self, fn, cell](platform::ui::MenuItem*) {
            if (!self)
                return;
            // The row is looked up when the item is clicked, as the cell may have moved since it
            // was made. It must be selected before the call, because the tapMenu methods act on
            // selectedCard(). If no table exists, -1 clears the selection and the action does
            // nothing.
            self->selectCardRow(self->tableView() ? self->tableView()->indexPathForCell(cell).row : -1);
            (self.data()->*fn)();
        });
    }
    cell->setMenu(menu);
    return cell;
}

void CreditCardsTableViewController::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<CreditCardsTableCellView*>(cell);
    if (!c || path.row < 0 || path.row >= long(cards_.size()))
        return;
    // The reveal lasts for a single fill: the flag is lowered below, so the next time this card is
    // drawn it is masked again.
    const auto& card = cards_[size_t(path.row)];
    const bool reveal = shouldReveal_ && card == revealed_;
    c->setCreditCard(card, reveal);
    shouldReveal_ = false;
}

void CreditCardsTableViewController::tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath& path)
{
    selectCardRow(path.row);
}

// Any row outside the list is stored as -1, meaning no selection.
void CreditCardsTableViewController::selectCardRow(long row)
{
    selected_ = row >= 0 && row < long(cards_.size()) ? row : -1;
}

// The index is checked against the list again, since cards_ may have become shorter after the row
// was selected. Null means nothing is selected.
std::shared_ptr<CreditCard> CreditCardsTableViewController::selectedCard() const
{
    return selected_ >= 0 && selected_ < long(cards_.size()) ? cards_[size_t(selected_)] : nullptr;
}

// The three menu actions only pass the selected card to the delegate; the list itself changes
// nothing. Without a selection or a delegate they have no effect.
void CreditCardsTableViewController::tapMenuView()
{
    if (auto card = selectedCard(); card && delegate_)
        delegate_->creditCardsTableViewControllerWantViewCreditCard(this, card);
}

void CreditCardsTableViewController::tapMenuEdit()
{
    if (auto card = selectedCard(); card && delegate_)
        delegate_->creditCardsTableViewControllerWantEditCreditCard(this, card);
}

void CreditCardsTableViewController::tapMenuDelete()
{
    if (auto card = selectedCard(); card && delegate_)
        delegate_->creditCardsTableViewControllerWantDeleteCreditCard(this, card);
}

// Moves the dragged card so that it sits before the row r it was dropped at, and stores the new
// order. r may equal the number of cards, which means after the last one. It returns false, with
// nothing changed, for a drop onto a row, an r out of range or a payload that decodeRows refuses.
bool CreditCardsTableViewController::acceptDrop(const QByteArray& payload, long r, bool onRow)
{
    if (onRow)
        return false;
    const long count = long(cards_.size());
    if (r < 0 || r > count)
        return false;
    const std::optional<std::vector<long>> rows = card_drag::decodeRows(payload, count);
    if (!rows)
        return false;
    const long s = rows->front();
    std::shared_ptr<CreditCard> card = cards_[size_t(s)];
    // r counts positions in the list before the move. Moving down, the card is inserted first and
    // then its old copy erased: with A B C D, s = 0 and r = 2 give A B A C D and then B A C D.
    // Moving up, erasing comes first: s = 3 and r = 1 give A B C and then A D B C. The other
    // sequence would be off by one in either case.
    if (s < r) {
        cards_.insert(cards_.begin() + r, card);
        cards_.erase(cards_.begin() + s);
    } else {
        cards_.erase(cards_.begin() + s);
        cards_.insert(cards_.begin() + r, card);
    }
    reload();
    // The final index is searched for because it can differ from r: in the downward example r is 2
    // but the card ends at 1. The flag around the update keeps change events raised during the
    // call from refilling the row.
    const long at = long(std::find(cards_.begin(), cards_.end(), card) - cards_.begin());
    selfEditing_ = true;
    if (TalloraManager* m = TalloraManager::sharedManager()) {
        // A card that has no account yet is updated together with the list shown here, which
        // supplies the order of its neighbours.
        if (card->account())
            m->updateCreditCard(card, int(at));
        else
            m->updateCreditCard(card, int(at), cards_);
    }
    selfEditing_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// Expiry picker

TLCreditCardDatePickerView::TLCreditCardDatePickerView(const Rect& frame) : View(frame)
{
    month_ = new platform::ui::PopUpButton(Rect(0, 0, 70, frame.height()));
    for (int m = 1; m <= 12; ++m)
        month_->addItemWithTitle(QString::number(m));
    addSubview(month_);
    year_ = new platform::ui::PopUpButton(Rect(78, 0, 100, frame.height()));
    // Offers 25 years beginning with the current one, so 2025 would give 2025 to 2049. The titles
    // are plain numbers because the handlers and date() read the choice back from them with
    // toInt().
    const int thisYear = yearOf(Date::now());
    for (int y = thisYear; y < thisYear + 25; ++y)
        year_->addItemWithTitle(QString::number(y));
    addSubview(year_);
    month_->setHandler([this](platform::ui::Control*) { chooseMonth(month_->titleOfSelectedItem().toInt()); });
    year_->setHandler([this](platform::ui::Control*) { chooseYear(year_->titleOfSelectedItem().toInt()); });
}

void TLCreditCardDatePickerView::setDate(const Date& date)
{
    date_ = date;
    select();
}

// Brings both buttons in line with date_. A year not offered, such as that of a card which expired
// long ago, is appended once at the end of the menu so that it can be selected; the search avoids
// adding it again on later calls.
void TLCreditCardDatePickerView::select()
{
    if (!date_)
        return;
    month_->selectItemWithTitle(QString::number(monthOf(*date_)));
    const QString year = QString::number(yearOf(*date_));
    bool found = false;
    for (long i = 0; i < year_->numberOfItems(); ++i)
        if (year_->itemAtIndex(i)->title() == year)
            found = true;
    if (!found)
        year_->addItemWithTitle(year);
    year_->selectItemWithTitle(year);
}

// With no date set, the choice is applied to today's date. The day is cut to fit and stays cut:
// from 31 January, choosing February and then March leaves 28 March in a common year. chooseYear
// works the same way.
void TLCreditCardDatePickerView::chooseMonth(int month)
{
    if (!date_)
        date_ = Date::now();
    date_ = dateBySettingMonth(*date_, month);
    select();
}

void TLCreditCardDatePickerView::chooseYear(int year)
{
    if (!date_)
        date_ = Date::now();
    date_ = dateBySettingYear(*date_, year);
    select();
}

// Builds the result from what the buttons show and keeps it in date_. It gives no value until a
// date has been set or chosen, even though the buttons may already show something.
OptionalDate TLCreditCardDatePickerView::date()
{
    if (!date_)
        return std::nullopt;
    const int m = month_->titleOfSelectedItem().toInt();
    const int y = year_->titleOfSelectedItem().toInt();
    if (m < 1 || y < 1)
        return std::nullopt;
    date_ = dateBySettingMonth(dateBySettingYear(*date_, y), m);
    return date_;
}

bool isCardExpiryPast(const Date& expiry, const Date& now)
{
    // Valid through the last day of the expiry month.
    const int ey = yearOf(expiry), em = monthOf(expiry);
    // Only year and month are compared. A card expiring in March 2025 is not past on 31 March 2025
    // but is on 1 April; December 2024 is past in January 2025 through the year alone.
    const int ny = yearOf(now), nm = monthOf(now);
    return ey < ny || (ey == ny && em < nm);
}

// ---------------------------------------------------------------------------
// Card form

CreateCreditCardViewController::CreateCreditCardViewController() : ModalScrollViewController(QStringLiteral("CreateCreditCardViewController")) {}

// The popover was created with this form as its delegate, so it must not stay open and report a
// choice after the form is destroyed.
CreateCreditCardViewController::~CreateCreditCardViewController()
{
    if (typePopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(typePopover_.get(), false);
}

// The caller owns the returned form, while the delegate is kept as a plain pointer and not owned.
// The view is loaded here, so the fields already exist and carry their defaults when the caller
// gets the form.
std::unique_ptr<CreateCreditCardViewController> CreateCreditCardViewController::createWithDelegate(CreateCreditCardViewControllerDelegate* d)
{
    auto c = std::make_unique<CreateCreditCardViewController>();
    c->delegate_ = d;
    c->view();
    c->setModalPresentationStyle(0);
    return c;
}

View* CreateCreditCardViewController::buildView()
{
    const double W = 460, H = 360;
    auto* root = new TLView(Rect(0, 0, W, H));
    root->setBackgroundColor(QColor(248, 249, 251));
    title_ = TextField::label(QString(), Rect(20, H - 40, W - 40, 24));
    title_->setFont(platform::ui::systemFont(14, true));
    title_->setAlignment(Qt::AlignHCenter);
    root->addSubview(title_);
    auto label = [&](const QString& key, double y) {
        auto* l = TextField::label(LSTR(key), Rect(20, y + 4, 150, 20));
        root->addSubview(l);
    };
    // Coordinates run upwards from the bottom edge: the title is at 320 and the buttons at 14. The
    // field rows start at 360 - 84 = 276 and go down by 40 each, to 116 for the code.
    double y = H - 84;
    label(QStringLiteral("LBL_FILTER1"), y);
    typeButton_ = new Button(Rect(180, y, 250, 28));
    typeButton_->setAlignment(Qt::AlignLeft);
    typeButton_->setHandler([this](platform::ui::Control*) { tapType(); });
    root->addSubview(typeButton_);
    y -= 40;
    label(QStringLiteral("LBL_CARD_NUMBER"), y);
    number_ = new TextField(Rect(180, y + 2, 250, 24));
    // Reformats the number on each change of the text, but writes it back only if formatting
    // altered it, so text already in its final form is not set again. The code field below does
    // likewise.
    number_->setTextDidChange([](TextField* f) {
        const QString t = formattedCreditCardNumber(f->stringValue());
        if (t != f->stringValue())
            f->setStringValue(t);
    });
    root->addSubview(number_);
    y -= 40;
    label(QStringLiteral("LBL_CARD_HOLDER_NAME"), y);
    holder_ = new TextField(Rect(180, y + 2, 250, 24));
    holder_->setPlaceholder(LSTR(QStringLiteral("PHLDR_CARD_HOLDER_NAME")));
    root->addSubview(holder_);
    y -= 40;
    label(QStringLiteral("LBL_CARD_EXPIRE_DATE"), y);
    expiry_ = new TLCreditCardDatePickerView(Rect(180, y + 1, 200, 26));
    root->addSubview(expiry_);
    y -= 40;
    label(QStringLiteral("LBL_CARD_CCV"), y);
    ccv_ = new TextField(Rect(180, y + 2, 80, 24));
    ccv_->setTextDidChange([](TextField* f) {
        const QString t = formattedCCV(f->stringValue());
        if (t != f->stringValue())
            f->setStringValue(t);
    });
    root->addSubview(ccv_);
    cancel_ = new Button(Rect(20, 14, 90, 30));
    cancel_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    root->addSubview(cancel_);
    done_ = new Button(Rect(W - 110, 14, 90, 30));
    done_->setHandler([this](platform::ui::Control*) { tapDone(); });
    root->addSubview(done_);
    return root;
}

void CreateCreditCardViewController::viewDidLoad()
{
    ModalScrollViewController::viewDidLoad();
    title_->setStringValue(LSTR(QStringLiteral("LBL_TITLE_CREDIT_CARD_EDIT")));
    cancel_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    done_->setTitle(LSTR(QStringLiteral("BTN_CREATE")));
    typeButton_->setTitle(QStringLiteral("   ") + LSTR(QStringLiteral("BTN_NONE")));
    typeButton_->setTitleColor(Qt::darkGray);
    // Today's date gives the picker a value from the start, so date() has something to return even
    // if the user never touches it.
    expiry_->setDate(Date::now());
    type_ = 0;
    setInitialFirstResponder(number_);
}

// Fills the form from an existing card and makes save() update that card instead of creating one.
// The view is loaded first, since viewDidLoad would otherwise overwrite these values with its
// defaults. A null card leaves the form set to create; a card without an expiry leaves the
// picker's date alone.
void CreateCreditCardViewController::setEditCreditCard(const std::shared_ptr<CreditCard>& card)
{
    view();
    edit_ = card;
    if (!card)
        return;
    done_->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    chooseCardType(int(card->type()));
    number_->setStringValue(formattedCreditCardNumber(card->number()));
    holder_->setStringValue(card->holderName());
    ccv_->setStringValue(card->ccvCode());
    if (card->expireDate())
        expiry_->setDate(*card->expireDate());
}

void CreateCreditCardViewController::chooseCardType(int type)
{
    type_ = type;
    typeButton_->setTitle(QStringLiteral("   ") + CreditCard::creditCardName(type));
}

// Acts as a toggle: a click while typePopover_ is held dismisses the popover and lets it go,
// otherwise a new one is created beside the button and filled with the card types.
void CreateCreditCardViewController::tapType()
{
    if (typePopover_) {
        PopoversManager::sharedPopoverManager()->dismissPopover(typePopover_.get(), false);
        typePopover_.reset();
        return;
    }
    typePopover_ = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    typeList_ = qobject_cast<CustomPopoverCustomValues*>(static_cast<CustomPopoverController*>(typePopover_.get())->controller());
    static_cast<CustomPopoverController*>(typePopover_.get())->popoverWindow()->setContentSize({300, 25.0 * 12 + 7});
    PopoversManager::sharedPopoverManager()->presentPopover(typePopover_, typeButton_, typeButton_, TLPopoverArrowDirectionLeft);
    // Names and values are matched by position, so creditCardsNames() and creditCardsTypes() must
    // list the types in the same order. The value of the picked entry comes back in
    // optionalCustomValueDidSelected as the type's number.
    QVariantList values;
    for (int t : CreditCard::creditCardsTypes())
        values << t;
    if (typeList_) {
        typeList_->loadCustomItems(CreditCard::creditCardsNames(), values);
        typeList_->processAllEvents();
    }
}

void CreateCreditCardViewController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    // Only the list opened by this form counts. typeList_ is borrowed from the popover's
    // controller, so it is cleared together with typePopover_ once a type has been chosen.
    if (!list || list != typeList_)
        return;
    chooseCardType(value.toInt());
    if (typePopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(typePopover_.get(), true);
    typePopover_.reset();
    typeList_ = nullptr;
}

// Checks the form and saves, or stops at the first obstacle. A missing expiry is marked alone;
// after that number and code are checked together, so both can be highlighted in one go. A card
// whose expiry has passed is not refused but leads to a question first.
void CreateCreditCardViewController::tapDone()
{
    const OptionalDate expiry = expiry_->date();
    if (!expiry) {
        DataValidatorHelper::highlightInvalidDataViewArray(std::vector<View*>{expiry_});
        return;
    }
    // A number, when given, is a whole card number; a code, when given, three digits.
    std::vector<View*> invalid;
    const QString number = unformattedCreditCardNumber(number_->stringValue());
    if (!number.isEmpty() && !isValidUnformattedCreditCardNumber(number))
        invalid.push_back(number_);
    if (!isValidCCV(ccv_->stringValue()))
        invalid.push_back(ccv_);
    // Stored even when empty, so a successful check clears the fields remembered from an earlier
    // failed one.
    highlighted_ = invalid;
    if (!invalid.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray(invalid);
        return;
    }
    if (!isCardExpiryPast(*expiry, Date::now())) {
        save();
        return;
    }
    AccountWizardAlert alert;
    alert.titleKey = QStringLiteral("LBL_SAVING_EXPIRED_CARD_EXPIRED");
    alert.messageKey = QStringLiteral("LBL_SAVING_EXPIRED_CARD_WARNING");
    alert.cancelKey = QStringLiteral("BTN_YES");
    alert.otherKeys = {QStringLiteral("BTN_NO")};
    alert.window = view()->window();
    // The answer may arrive after the form has been closed and deleted, so the callback holds it
    // weakly.
    QPointer<CreateCreditCardViewController> self(this);
    alert.answered = [self](long index) {
        if (self && index == 1)
            self->save();
    };
    AccountWizardAlerts::show(alert);
}

// Reads the fields afresh instead of taking values from tapDone, so what is stored is what the
// form holds at this moment, even after the question about an expired card. The number is stored
// without its display formatting. Without a manager nothing is saved and the delegate hears
// nothing.
void CreateCreditCardViewController::save()
{
    TalloraManager* m = TalloraManager::sharedManager();
    if (!m)
        return;
    const QString number = unformattedCreditCardNumber(number_->stringValue());
    const OptionalDate expiry = expiry_->date();
    if (edit_) {
        // The form has no field for image or account, so the card's present ones are passed back
        // to the manager along with the edited values.
        auto image = edit_->image();
        m->editCreditCard(edit_, type_, edit_->account(), number, holder_->stringValue(), expiry, ccv_->stringValue(), image);
        if (delegate_)
            delegate_->createCreditCardViewControllerDidEditCreditCard(this, edit_);
        return;
    }
    // A new card is created without an account; the delegate receives it and can attach it to one.
    auto card = m->createCreditCard(type_, nullptr, number, holder_->stringValue(), expiry, ccv_->stringValue(), std::nullopt);
    if (delegate_)
        delegate_->createCreditCardViewControllerDidCreateCreditCard(this, card);
}

void CreateCreditCardViewController::tapCancel()
{
    if (delegate_)
        delegate_->createCreditCardViewControllerWantCancel(this);
}

bool CreateCreditCardViewController::processKeyPressing(QKeyEvent* event)
{
    // Keys lead to the same two methods as the buttons, so confirming by keyboard runs through the
    // same checks as a click.
    return answerSheetKey(event, [this] { tapCancel(); }, [this] { tapDone(); });
}

