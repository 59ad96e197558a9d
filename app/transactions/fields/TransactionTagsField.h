#pragma once
// The tags field: the transaction's tag names as tokens, typed with the
// user's tag separator or ticked in the tag list; names are unique in the
// field without regard to letter case. Keeps names only (the form's save
// creates the missing tags). Did-change on every edit and when the tag list
// closes; never will-change. The quick picks of all tags are offered as
// actions (pickActions).
#include "app/transactions/fields/TokenField.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include <QAction>

#include "app/transactions/fields/FieldControls.h"

class TransactionTagsField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    TransactionTagsField();
    ~TransactionTagsField() override;

    QStringList tagsNames() const;
    void setTagsNames(const QStringList& names);
    QString placeholder() const;
    void setPlaceholder(const QString& p);
    bool isTagNameAlreadyAdded(const QString& name) const;
    void addTagName(const QString& name);
    // Keeps, in order, the first token of each lower-case form.
    void removeDuplicatesTokensFromTokenField(TokenField* field);
    bool isValid() const { return true; }

    TokenField* tagsTokenField() const { return tokens_; }
    FieldPopUpButton* addTagsBtn() const { return listBtn_; }
    const std::shared_ptr<TLPopoverController>& tagsSelectPopover() const { return popover_; }

    void localize() override;
    bool isFirstResponder() const override;
    bool resignFirstResponder() override;

    void addTagsTouched(QObject* sender);
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

    // Quick picks: one action per tag of the user; triggering one adds its
    // name unless the field holds it already (no notice).
    QList<QAction*> pickActions();
    void scrubberDidSelectItemAtIndex(long index);

protected:
    void buildLayout() override;

private:
    QPointer<TokenField> tokens_;
    QPointer<FieldPopUpButton> listBtn_;
    std::shared_ptr<TLPopoverController> popover_;
};
