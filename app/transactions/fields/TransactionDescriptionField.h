#pragma once
// The description field: a text box, a history button, and the remembered
// descriptions containing the typed text in a list under the box while the
// user types. The list never takes the keyboard: arrows, Return and Escape
// typed in the box drive it while the box keeps the caret. Picking one puts
// its text in the box and hands the remembered item to the delegate; the
// user can also delete a remembered description from the list. Did-change
// on every edit of the text; never will-change.
#include "app/transactions/fields/StringHistoryItems.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include <QAction>

class TransactionDescriptionField;
#include "app/transactions/fields/FieldChoiceList.h"
#include "app/transactions/fields/FieldControls.h"
namespace fields {
class ListKeysFromTextBox;
}

class TransactionDescriptionFieldDelegate : public TransactionDataSelectorFieldDelegate {
public:
    // The remembered descriptions to offer for the field's present text.
    virtual std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) = 0;
};

class TransactionDescriptionField : public TransactionDataSelectorField, public StringHistoryItemsControllerDelegate {
    Q_OBJECT
public:
    using ItemList = std::vector<std::shared_ptr<StringHistoryItem>>;

    TransactionDescriptionField();
    ~TransactionDescriptionField() override;

    QString text() const;
    void setText(const QString& t);
    QString placeholder() const;
    void setPlaceholder(const QString& p);
    bool allowItemsListAppearing() const;
    void setAllowItemsListAppearing(bool allow);
    bool autoCapitalizeText() const { return autoCapitalize_; }
    void setAutoCapitalizeText(bool on) { autoCapitalize_ = on; }
    const std::optional<ItemList>& filteredItem() const { return filtered_; }
    // Fixed choices in place of the remembered texts (the holdings a sale
    // can sell). The list button or Down in the box opens them all, the
    // present text ticked; typing while they show narrows them to the titles
    // that start with the text. A pick sets the text, hands the choice's
    // object to the delegate and notifies the change. Typing stays free.
    struct Choice {
        QString title;
        ObjectPtr object;
    };
    void setChoices(std::vector<Choice> choices);
    const std::vector<Choice>& choices() const { return choices_; }
    // The open choice list, or null.
    FieldChoiceList* choiceList() const;
    bool isValid() const;

    TextField* descriptionField() const { return textBox_; }
    FieldPopUpButton* descriptionButton() const { return historyBtn_; }
    // The open history popover, or null.
    TLPopoverController* transactionDescHistoryController() const;
    StringHistoryItemsController* historyList() const;

    void localize() override;
    bool isFirstResponder() const override;
    bool resignFirstResponder() override;

    void addDescriptionTapped(View* anchor);
    void controlTextDidChange();
    void stringHistoryItemsController(QObject* sender, const std::shared_ptr<StringHistoryItem>& item) override;
    void stringHistoryItemsControllerDidDeleteStringHistoryItem(QObject* sender, const std::shared_ptr<StringHistoryItem>& item) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

    // Quick picks (the touch bar's scrubber on the desktop): one action per
    // item of filteredItem; triggering one picks it as the list would.
    QList<QAction*> pickActions();
    void scrubberDidSelectItemAtIndex(long index);

protected:
    void buildLayout() override;

private:
    TransactionDescriptionFieldDelegate* descriptionDelegate() const;
    ItemList askItems();
    void showChoices(bool narrowed);
    std::vector<Choice> shownChoices(bool narrowed) const;
    void pickChoice(const Choice& choice);

    QPointer<TextField> textBox_;
    QPointer<FieldPopUpButton> historyBtn_;
    std::weak_ptr<TLPopoverController> popover_;
    std::optional<ItemList> filtered_;
    bool autoCapitalize_ = false;
    std::vector<Choice> choices_;
    // What the open choice list shows, row by row.
    std::vector<Choice> shown_;
    std::unique_ptr<fields::ListKeysFromTextBox> keys_;
};
