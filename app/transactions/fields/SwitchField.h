#pragma once
// One check box with a title. Did-change when the box is clicked.
#include "app/transactions/fields/TransactionDataSelectorField.h"

class SwitchField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    SwitchField();

    bool isOn() const;
    void setIsOn(bool on);
    // YES puts the box at x = 10 and the title from x = 30, left aligned.
    void setIsCheckboxOnLeftSide(bool left);
    void tapCheckButton(QObject* sender);
    Button* checkButton() const { return checkButton_; }

    void localize() override;

protected:
    void buildLayout() override;

private:
    QPointer<Button> checkButton_;
};
