#pragma once
// The memo: a multi-line text with a grey placeholder over it while it is
// empty. Its height follows the number of lines the form asks for. No
// notices.
#include "app/transactions/fields/TransactionDataSelectorField.h"
#include "platform/ui/TextView.h"

class TransactionNoteField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    TransactionNoteField();
    ~TransactionNoteField() override;

    QString text() const;
    // Null is the empty text; the placeholder shows exactly while it is empty.
    void setText(const QString& t);
    QString placeholder() const;
    void setPlaceholder(const QString& p);
    // The text view is made n + 1 lines of the 8-point font high.
    void setLinesCount(int n);
    bool isValid() const;
    void startEditing();
    void endEditing();
    void startNotesEditing(QObject* sender);

    platform::ui::TextView* notesTextView() const { return textView_; }
    Button* placeholderBtn() const { return placeholderBtn_; }

    void localize() override;
    float expectedHeight() override;
    std::vector<View*> firstResponderCapableFields() override;

protected:
    void buildLayout() override;
    void awakeFromCreate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<platform::ui::TextView> textView_;
    QPointer<Button> placeholderBtn_;
};
