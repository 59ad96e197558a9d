#pragma once
// Payment cards inside the account form: the masked card list with its
// one-time reveal and drag reorder, the card form with its expiry picker,
// and the PIN sheet that guards viewing and editing a card.
//
// Card numbers and security codes are shown masked except for one reveal
// after the PIN (when the user has one); they are never logged. The drag
// payload of the list is private: its type is known only here, it carries
// this process's id and is refused by any other process, and its rows are
// checked against the list before anything moves.
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include "platform/foundation/Date.h"

#include <QByteArray>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

class CreditCard;
class CreditCardsTableViewController;
class CreateCreditCardViewController;
class QMimeData;
namespace platform::ui {
class PopUpButton;
}

class CreditCardsTableViewControllerDelegate {
public:
    virtual ~CreditCardsTableViewControllerDelegate() = default;
    virtual void creditCardsTableViewControllerWantViewCreditCard(CreditCardsTableViewController*, const std::shared_ptr<CreditCard>&) = 0;
    virtual void creditCardsTableViewControllerWantEditCreditCard(CreditCardsTableViewController*, const std::shared_ptr<CreditCard>&) = 0;
    virtual void creditCardsTableViewControllerWantDeleteCreditCard(CreditCardsTableViewController*, const std::shared_ptr<CreditCard>&) = 0;
};

class CreditCardsTableCellView : public TLTableViewCell {
    Q_OBJECT
public:
    explicit CreditCardsTableCellView(const Rect& frame = {0, 0, 300, 44});
    void setCreditCard(const std::shared_ptr<CreditCard>& card, bool shouldReveal = false);
    TextField* numberLabel() const { return number_; }
    TextField* cardNameLabel() const { return name_; }
    TextField* ccvExpireLabel() const { return ccvExpire_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    ImageView* icon_;
    TextField* number_;
    TextField* name_;
    TextField* ccvExpire_;
};

// The drag payload of the card list.
namespace card_drag {
inline const QString kMimeType = QStringLiteral("MyPrivateTableViewDataType");
QByteArray encodeRows(const std::vector<long>& rows);
// The rows of a payload made by this process, each inside [0, rowCount); none otherwise.
std::optional<std::vector<long>> decodeRows(const QByteArray& payload, long rowCount);
} // namespace card_drag

// The card list's table: a drag of a row carries the private payload, and a
// drop between rows (not onto one) is handed to the list.
class CreditCardsTableView : public TLDynamicTableView {
    Q_OBJECT
public:
    explicit CreditCardsTableView(CreditCardsTableViewController* list);
    // Where a drop at the point (table coordinates, y down) lands: the row it
    // goes above, and whether it is onto the row's middle instead.
    std::pair<long, bool> dropTarget(Point at) const;
    // The drop of the dragged data at the point; answers whether anything moved.
    bool handleDrop(const QMimeData* mime, Point at);

protected:
    bool mouseDragged(const platform::ui::MouseEvent& e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QPointer<CreditCardsTableViewController> list_;
};

class CreditCardsTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    CreditCardsTableViewController();
    ~CreditCardsTableViewController() override;
    CreditCardsTableViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CreditCardsTableViewControllerDelegate* d) { delegate_ = d; }

    void setCreditCards(const std::vector<std::shared_ptr<CreditCard>>& cards);
    void addCreditCard(const std::shared_ptr<CreditCard>& card);
    std::vector<std::shared_ptr<CreditCard>> creditCardsArray() const { return cards_; }
    void revealCard(const std::shared_ptr<CreditCard>& card);
    bool selfEditingInAction() const { return selfEditing_; }

    // The card of the selected row, and the menu actions on it.
    std::shared_ptr<CreditCard> selectedCard() const;
    void selectCardRow(long row);
    bool validateMenuItem() const { return selectedCard() != nullptr; }
    void tapMenuView();
    void tapMenuEdit();
    void tapMenuDelete();

    // A drop above row `row` (between rows) of the payload; a drop onto a row is refused.
    bool acceptDrop(const QByteArray& payload, long row, bool onRow);
    // The payload of dragging these rows.
    QByteArray writeRowsToPasteboard(const std::vector<long>& rows) const { return card_drag::encodeRows(rows); }

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override { return 44; }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    // The row views configured (the next one configured after a reveal shows the card).
    CreditCardsTableCellView* cellForRow(long row);
    TLDynamicTableView* createTableView() override;

protected:
    void viewDidLoad() override;

private:
    void onCreditCardChanged(const std::shared_ptr<CreditCard>& card);
    void onCreditCardDeleted(const std::shared_ptr<CreditCard>& card);
    void sortCards();
    void reload();

    CreditCardsTableViewControllerDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<CreditCard>> cards_;
    bool selfEditing_ = false;
    bool shouldReveal_ = false;
    std::shared_ptr<CreditCard> revealed_;
    long selected_ = -1;
};

// The expiry of a card: a month pop-up (1 to 12) and a year pop-up (this
// year and the 24 following, plus an older year the card already had).
class TLCreditCardDatePickerView : public View {
    Q_OBJECT
public:
    explicit TLCreditCardDatePickerView(const Rect& frame = {0, 0, 200, 26});
    static TLCreditCardDatePickerView* create() { return new TLCreditCardDatePickerView(); }
    void setDate(const Date& date);
    // The stored date with the month and year shown.
    OptionalDate date();
    platform::ui::PopUpButton* monthComboBox() const { return month_; }
    platform::ui::PopUpButton* yearComboBox() const { return year_; }
    void chooseMonth(int month);
    void chooseYear(int year);

private:
    void select();
    platform::ui::PopUpButton* month_;
    platform::ui::PopUpButton* year_;
    OptionalDate date_;
};

class CreateCreditCardViewControllerDelegate {
public:
    virtual ~CreateCreditCardViewControllerDelegate() = default;
    virtual void createCreditCardViewControllerDidCreateCreditCard(CreateCreditCardViewController*, const std::shared_ptr<CreditCard>&) = 0;
    virtual void createCreditCardViewControllerDidEditCreditCard(CreateCreditCardViewController*, const std::shared_ptr<CreditCard>&) = 0;
    virtual void createCreditCardViewControllerWantCancel(CreateCreditCardViewController*) = 0;
};

// Whether a card of that expiry has run out at `now`: a card is valid to the
// end of its expiry month.
bool isCardExpiryPast(const Date& expiry, const Date& now);

class CreateCreditCardViewController : public ModalScrollViewController, public CustomPopoverCustomValuesDelegate {
    Q_OBJECT
public:
    CreateCreditCardViewController();
    ~CreateCreditCardViewController() override;
    static std::unique_ptr<CreateCreditCardViewController> createWithDelegate(CreateCreditCardViewControllerDelegate* d);
    void setEditCreditCard(const std::shared_ptr<CreditCard>& card);
    const std::shared_ptr<CreditCard>& creditCardToEdit() const { return edit_; }
    int cardType() const { return type_; }
    void chooseCardType(int type);

    TextField* numberTextField() { view(); return number_; }
    TextField* cardHolderTextField() { view(); return holder_; }
    TextField* ccvCodeTextField() { view(); return ccv_; }
    TLCreditCardDatePickerView* expiryPicker() { view(); return expiry_; }
    platform::ui::Button* typeButton() { view(); return typeButton_; }
    platform::ui::Button* cancelButton() { view(); return cancel_; }
    platform::ui::Button* formDoneButton() { view(); return done_; }
    TextField* formTitle() { view(); return title_; }

    void tapType();
    void tapDone();
    void tapCancel();
    const std::vector<View*>& lastHighlightedViews() const { return highlighted_; }
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    bool processKeyPressing(QKeyEvent* event) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void save();
    CreateCreditCardViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<CreditCard> edit_;
    int type_ = 0;
    TextField* title_ = nullptr;
    platform::ui::Button* typeButton_ = nullptr;
    TextField* number_ = nullptr;
    TextField* holder_ = nullptr;
    TextField* ccv_ = nullptr;
    TLCreditCardDatePickerView* expiry_ = nullptr;
    platform::ui::Button* cancel_ = nullptr;
    platform::ui::Button* done_ = nullptr;
    std::shared_ptr<TLPopoverController> typePopover_;
    QPointer<CustomPopoverCustomValues> typeList_;
    std::vector<View*> highlighted_;
};


