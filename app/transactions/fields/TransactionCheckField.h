#pragma once
// The check number: a digits-only entry with a Next button that asks the
// host for the account's next check number. "0" and "-1" read as no number.
// No notices.
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include "app/toolkit/fields/TLNumberField.h"

// What the check field asks its host (besides the field notices).
class TransactionCheckFieldDelegate {
public:
    virtual ~TransactionCheckFieldDelegate() = default;
    // The next check number as text, or none.
    virtual std::optional<QString> checkFieldNeedsNextCheck() = 0;
};

class TransactionCheckField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    TransactionCheckField();

    // The number; none for an empty text, "0" or "-1".
    std::optional<QString> text() const;
    void setText(const QString& t);
    QString placeholder() const;
    void setPlaceholder(const QString& p);
    bool isNextEnabled() const;
    void setIsNextEnabled(bool enabled);
    bool isValid() const;
    void tapNextCheckbook(QObject* sender);

    TLNumberField* checkField() const { return box_; }
    Button* btnNext() const { return next_; }

    void localize() override;

protected:
    void buildLayout() override;

private:
    QPointer<TLNumberField> box_;
    QPointer<Button> next_;
};
