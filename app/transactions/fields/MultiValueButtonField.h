#pragma once
// A button that shows one value out of a list of titled values and opens the
// list as a menu. Will-change before and did-change after a picked value is
// applied.
#include "app/toolkit/TLPopupMenuController.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include "app/transactions/fields/FieldControls.h"

class MultiValueButtonField : public TransactionDataSelectorField, public ButtonsGroupPopupMenuControllerDelegate {
    Q_OBJECT
public:
    MultiValueButtonField();
    ~MultiValueButtonField() override;

    QStringList availableTitles() const { return titles_; }
    QStringList availableValues() const { return values_; }
    std::optional<QString> selectedValue() const { return selected_; }
    void setSelectedValue(const std::optional<QString>& value);
    bool allowEmptySelection() const { return allowEmpty_; }
    void setAllowEmptySelection(bool allow) { allowEmpty_ = allow; }
    void setTitles(const QStringList& titles, const QStringList& values);
    // Appends a new value, or retitles a known one.
    void setTitle(const QString& title, const QString& value);
    using TransactionDataSelectorField::setTitle;

    FieldPopUpButton* valuesButton() const { return button_; }
    ButtonsGroupPopupMenuController* valuesSelectController() const { return menu_.get(); }

    void localize() override;
    bool isFirstResponder() const override { return menu_ != nullptr; }
    void valuesButtonTapped(QObject* sender);
    void buttonsGroupControllerDidPressButton(ButtonsGroupPopupMenuController* menu, const QVariant& value, int buttonIndex) override;

protected:
    void buildLayout() override;

private:
    QStringList titles_;
    QStringList values_;
    std::optional<QString> selected_;
    bool allowEmpty_ = false;
    QPointer<FieldPopUpButton> button_;
    std::unique_ptr<ButtonsGroupPopupMenuController> menu_;
};
