#pragma once
// The base of every field control of the transaction forms (account, budget,
// date, amount, category, payee, description, tags, attachments, check
// number, memo, repeat and the switches), and the interface through which a
// field tells its host of the user's changes.
//
// Creation: a field is made only through create / createWithViewController,
// which take the layout registered under the field's class name when there is
// one (it must build a view of that class) or else let the field build its
// own layout in code; then the field sets its initial state and localises
// itself. A registered layout of the wrong class is logged and answers null
// with an error, never an exception.
//
// Notices: values set in code never notify (the amount field's from-amount is
// the one exception); changes made by the user reach the delegate's
// fieldDidChanged. The delegate and the hosting controller are weak links:
// a field never keeps its host alive and falls silent once the host is gone.
// Main thread only; notices are delivered inside the user action.
#include "app/toolkit/TLPopoverController.h"
#include "app/toolkit/TLViewController.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/ui/LayoutRegistry.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

class FieldPopUpButton;
class TransactionDataSelectorField;

// Every operation is optional; the defaults are what a host that does not
// implement the operation gets.
class TransactionDataSelectorFieldDelegate {
public:
    virtual ~TransactionDataSelectorFieldDelegate() = default;
    // Before a user change; the fields go on whatever the answer is.
    virtual bool fieldWillChange(TransactionDataSelectorField*) { return true; }
    // After a user change.
    virtual void fieldDidChanged(TransactionDataSelectorField*) {}
    // The user picked a stored object in the field's list (a remembered
    // description, a payee).
    virtual void transactionDataSelectorField(TransactionDataSelectorField*, const ObjectPtr&) {}
    // Deletes the object and saves the store (no field sends it today).
    virtual void deleteAndSaveItem(const ObjectPtr&) {}
};

// Error code of a registered layout that builds no view of the field's class.
inline constexpr int kTransactionFieldWrongViewClass = 9101;

class TransactionDataSelectorField : public View, public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    explicit TransactionDataSelectorField(const Rect& frame = {0, 0, 400, 35});
    ~TransactionDataSelectorField() override;

    // Fields lay out from the top: y runs downwards.
    bool isFlipped() const override { return true; }

    // The field of class T from its layout, in its initial state and
    // localised; null (with the error, when asked) when the registered layout
    // builds a view of another class or none at all.
    template <typename T>
    static std::unique_ptr<T> create(std::optional<Error>* error = nullptr)
    {
        std::unique_ptr<View> built = loadLayout(T::staticMetaObject.className());
        T* field = nullptr;
        if (built) {
            field = qobject_cast<T*>(built.get());
            if (!field) {
                reportWrongViewClass(T::staticMetaObject.className(), error);
                return nullptr;
            }
            built.release();
        } else if (layoutRegistered(T::staticMetaObject.className())) {
            reportWrongViewClass(T::staticMetaObject.className(), error);
            return nullptr;
        } else {
            field = new T();
            static_cast<TransactionDataSelectorField*>(field)->buildLayout();
        }
        std::unique_ptr<T> out(field);
        TransactionDataSelectorField* base = out.get();
        base->awakeFromCreate();
        base->localize();
        base->didLocalize();
        return out;
    }
    // create, then the delegate, then the hosting controller.
    template <typename T>
    static std::unique_ptr<T> createWithViewController(TLViewController* viewController, TransactionDataSelectorFieldDelegate* delegate,
                                                       std::optional<Error>* error = nullptr)
    {
        auto field = create<T>(error);
        if (field) {
            field->setDelegate(delegate);
            field->setViewController(viewController);
        }
        return field;
    }

    // Links (weak).
    TransactionDataSelectorFieldDelegate* delegate() const;
    void setDelegate(TransactionDataSelectorFieldDelegate* d);
    TLViewController* viewController() const { return viewController_; }
    void setViewController(TLViewController* vc) { viewController_ = vc; }

    // The title label and its text.
    TextField* titleLabel() const { return titleLabel_; }
    void setTitleLabel(TextField* l) { titleLabel_ = l; }
    QString title() const;
    void setTitle(const QString& t);

    // Puts the localised texts; every field overrides it.
    virtual void localize() {}
    // Closes the field's picker when it has one open; answers YES.
    virtual bool resignFirstResponder() { return true; }
    // YES while the field's picker is open (the fields with pickers override it).
    virtual bool isFirstResponder() const;
    virtual bool delegateNotifyWillChange();
    virtual void delegateNotifyDidChanged();
    // The height the field needs now; 0: it keeps its layout's height.
    virtual float expectedHeight();
    // The inner controls that take keyboard focus, in tab order.
    virtual std::vector<View*> firstResponderCapableFields();
    void setFirstResponderCapableFields(std::vector<View*> fields);

    // Chains the focusable controls of the fields, in order, into one Tab
    // loop (hidden controls skipped); answers the first control, or null.
    static View* chainTabOrder(const std::vector<TransactionDataSelectorField*>& fields);

protected:
    // The field's own layout in code, when no layout of its name is registered.
    virtual void buildLayout() {}
    // The initial state a field class gives itself, before localize.
    virtual void awakeFromCreate() {}
    // After localize (for settings that read the localised state).
    virtual void didLocalize() {}

    // A title label at the left of the field, 110 points wide.
    TextField* addTitleLabel(double width = 110);
    // The entry box right of the title and the list button at the field's
    // right end. A button whose list also opens from the box stays out of the
    // keyboard's way (the box keeps the caret).
    TextField* addEntryBox();
    FieldPopUpButton* addListButton(bool opensFromTheBox);

    // Set by a field's destructor before it closes its open picker: the
    // picker's closing then tells nobody.
    bool fieldGoing_ = false;
    // Closes the popover for good as the field goes (no notices follow).
    void closePickerAsFieldGoes(TLPopoverController* popover);

private:
    static std::unique_ptr<View> loadLayout(const char* className);
    static bool layoutRegistered(const char* className);
    static void reportWrongViewClass(const char* className, std::optional<Error>* error);

    TransactionDataSelectorFieldDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
    QPointer<TLViewController> viewController_;
    QPointer<TextField> titleLabel_;
    std::vector<QPointer<View>> responders_;
    bool respondersSet_ = false;
};
