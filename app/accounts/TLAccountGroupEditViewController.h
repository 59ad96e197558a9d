#pragma once
// The small sheet that creates an account group or edits one: a name and an
// optional currency (none: the user's default currency). It checks the name
// against the user's other groups (letter case ignored), calls the facade's
// group operation and closes through its delegate; the lists learn of the
// result from the facade's group events.
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLViewController.h"

#include <memory>

class CustomPopoverController;
class TLAccountGroup;
class TLModalWindowController;

// Who ends the sheet.
class TLWindowCloseControllerDelegate {
public:
    virtual ~TLWindowCloseControllerDelegate() = default;
    virtual void closeAlert(TLModalWindowController* controller) = 0;
};

class TLAccountGroupEditViewController : public TLViewController, public CustomPopoverCustomValuesDelegate {
    Q_OBJECT
public:
    TLAccountGroupEditViewController();
    ~TLAccountGroupEditViewController() override;

    bool isEdit() const { return m_isEdit; }
    void setIsEdit(bool edit) { m_isEdit = edit; }
    const std::shared_ptr<TLAccountGroup>& group() const { return m_group; }
    void setGroup(const std::shared_ptr<TLAccountGroup>& g) { m_group = g; }
    TLModalWindowController* parentWindowController() const { return m_parent; }
    void setParentWindowController(TLModalWindowController* p) { m_parent = p; }
    TLWindowCloseControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TLWindowCloseControllerDelegate* d) { m_delegate = d; }

    QString titleString() const;
    // A code, or empty for the local (default) currency.
    QString currency() const { return m_currency; }
    void setCurrency(const QString& code);

    void doActionCancel();
    // Answers whether the group was stored (the sheet then closed).
    bool doActionCreate();
    void doSelectCurrency(View* sender);
    void currencyDidSelected(const QString& code);
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    CustomPopoverController* currencyPopover() const { return m_currencyPopover.get(); }

    TextField* titleAlert() const { return m_title; }
    TextField* nameAlert() const { return m_name; }
    TLImageButton* cancelAlert() const { return m_cancel; }
    TLImageButton* createAlert() const { return m_create; }
    TLImageButton* currencyBtn() const { return m_currencyButton; }
    TextField* currencyLbl() const { return m_currencyLabel; }
    // The name field was marked invalid this many times.
    int invalidMarks() const { return m_invalidMarks; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void markNameInvalid();

    bool m_isEdit = false;
    std::shared_ptr<TLAccountGroup> m_group;
    TLModalWindowController* m_parent = nullptr;
    TLWindowCloseControllerDelegate* m_delegate = nullptr;
    QString m_currency;
    std::shared_ptr<CustomPopoverController> m_currencyPopover;
    TextField* m_title = nullptr;
    TextField* m_name = nullptr;
    TLImageButton* m_cancel = nullptr;
    TLImageButton* m_create = nullptr;
    TLImageButton* m_currencyButton = nullptr;
    TextField* m_currencyLabel = nullptr;
    int m_invalidMarks = 0;
};
