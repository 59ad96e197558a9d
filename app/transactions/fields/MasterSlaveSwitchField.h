#pragma once
// Two switches, the second (slave) shown only while the first (master) is
// on; the field grows and shrinks with it, keeping its top edge. Did-change
// when either switch changes.
#include "app/transactions/fields/TransactionDataSelectorField.h"

class MasterSlaveSwitchField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    MasterSlaveSwitchField();

    bool isMasterOn() const;
    void setIsMasterOn(bool on);
    bool isSlaveOn() const;
    void setIsSlaveOn(bool on);
    void setMasterTitle(const QString& t);
    void setSlaveTitle(const QString& t);
    bool isValid() const { return true; }
    void switchViewValueChanged(QObject* sender);

    View* masterSection() const { return masterSection_; }
    Button* masterSwitchView() const { return masterSwitch_; }
    TextField* masterLabel() const { return masterLabel_; }
    View* slaveSection() const { return slaveSection_; }
    Button* slaveSwitchView() const { return slaveSwitch_; }
    TextField* slaveLabel() const { return slaveLabel_; }

    float expectedHeight() override;
    std::vector<View*> firstResponderCapableFields() override;

protected:
    void buildLayout() override;

private:
    void layOutSections();
    QPointer<View> masterSection_;
    QPointer<Button> masterSwitch_;
    QPointer<TextField> masterLabel_;
    QPointer<View> slaveSection_;
    QPointer<Button> slaveSwitch_;
    QPointer<TextField> slaveLabel_;
};
