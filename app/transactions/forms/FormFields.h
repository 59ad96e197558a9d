/*
 * Defines the rows of a transaction form and the delegate through which they report to it. A field
 * is made by createWithViewController, which lays it out and gives it its title before connecting
 * it to the form. An edit in a plain text box then reaches the delegate as fieldWillChange
 * followed by fieldDidChanged, while the amount field reports just the second. Account and
 * category fields store the objects parsed from their text, whereas payee, description, note, tags
 * and check fields read the box when asked.
 */
#pragma once
// The field controls the transaction forms arrange. The field family proper
// lives in app/transactions/fields; until it is in this tree the forms run on
// the small stand-ins below: the same class and operation names, plain text
// boxes for their values (a category or account is typed by name), enough
// for the forms' rules and for keyboard use, no pickers. Only this header
// names them, so switching to the real fields touches this file alone.
#include "app/toolkit/TLViewController.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "core/manager/OperationFields.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class TLAccount;
class TLCategory;

namespace formfields {

class TransactionDataSelectorField;

// The operations have default bodies, so a form overrides just the ones it needs. A field may also
// run without a delegate.
class TransactionDataSelectorFieldDelegate {
public:
    virtual ~TransactionDataSelectorFieldDelegate() = default;
    virtual bool fieldWillChange(TransactionDataSelectorField*) { return true; }
    virtual void fieldDidChanged(TransactionDataSelectorField*) {}
    virtual void transactionDataSelectorField(TransactionDataSelectorField*, const ObjectPtr&) {}
    virtual void deleteAndSaveItem(const ObjectPtr&) {}
};

class TransactionDataSelectorField : public View {
    Q_OBJECT
public:
    explicit TransactionDataSelectorField(const Rect& frame = {0, 0, 400, 35});

    // The only place here that calls buildLayout from outside the field classes' own overrides, so
    // a field constructed directly has no label or box yet. T must be default constructible.
    template <typename T>
    static std::unique_ptr<T> createWithViewController(TLViewController* vc, TransactionDataSelectorFieldDelegate* delegate)
    {
        auto field = std::make_unique<T>();
        // buildLayout is protected in the subclasses, so it cannot be called through T. Through
        // the base type this class may call it, and virtual dispatch still runs T's version.
        TransactionDataSelectorField* base = field.get();
        base->buildLayout();
        // Comes after buildLayout because setTitle does nothing while the title label does not
        // exist.
        base->localize();
        // The delegate is attached last, so notifications raised while the field is being built do
        // not reach a form that does not hold the field yet.
        field->setDelegate(delegate);
        field->setViewController(vc);
        return field;
    }

    TransactionDataSelectorFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TransactionDataSelectorFieldDelegate* d) { delegate_ = d; }
    TLViewController* viewController() const { return viewController_; }
    void setViewController(TLViewController* vc) { viewController_ = vc; }
    TextField* titleLabel() const { return titleLabel_; }
    QString title() const;
    void setTitle(const QString& t);

    virtual void localize() {}
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }
    virtual bool delegateNotifyWillChange();
    virtual void delegateNotifyDidChanged();
    // The account, amount and date fields answer 35, the height of the base frame; the others keep
    // this 0.
    virtual float expectedHeight() { return 0; }
    virtual std::vector<View*> firstResponderCapableFields();

protected:
    virtual void buildLayout();
    // A text box right of the title; its edits notify the delegate.
    TextField* addTextBox(TextField* box = nullptr);
    // Null until buildLayout has run, and replaced when addTextBox is given another box, so read
    // it afresh instead of keeping copies.
    TextField* box_ = nullptr;

private:
    // A plain pointer that is not cleared by itself: the delegate must outlive the field or be
    // reset with setDelegate. The view controller below is held by QPointer, which turns null when
    // the controller is destroyed.
    TransactionDataSelectorFieldDelegate* delegate_ = nullptr;
    QPointer<TLViewController> viewController_;
    TextField* titleLabel_ = nullptr;
};

// Handles one side only: the to-section is fixed as hidden, its setter has no effect, and
// selectedToAccounts is always empty.
class TransactionAccountField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    using AccountList = std::vector<std::shared_ptr<TLAccount>>;
    void localize() override;
    AccountList selectedAccounts() const { return selected_; }
    void setSelectedAccounts(const AccountList& accounts);
    AccountList selectedToAccounts() const { return {}; }
    bool isToSectionVisible() const { return false; }
    void setIsToSectionVisible(bool) {}
    void setAccountsMultiselectAllowed(bool m) { multi_ = m; }
    void setAvailableAccounts(const AccountList& accounts) { available_ = accounts; }
    float expectedHeight() override { return 35; }

protected:
    void buildLayout() override;

private:
    void applyText();
    AccountList selected_;
    // Empty means the user's own accounts are offered when the text is parsed.
    AccountList available_;
    bool multi_ = true;
};

// Pairs the typed amount in the from currency with a to-amount in the to currency. With equal
// currencies the rate is 1.0; otherwise the two differ by the rate unless the to-amount was set
// outright.
class TransactionAmountField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override;
    double fromAmount() const;
    void setFromAmount(double amount);
    double toAmount() const;
    void setToAmount(double amount);
    QString fromCurrency() const { return from_; }
    void setFromCurrency(const QString& c);
    QString toCurrency() const { return to_; }
    void setToCurrency(const QString& c);
    std::optional<double> exchangeRate() const;
    void setExchangeRate(double rate) { rate_ = rate; }
    bool isConversionAllowed() const { return conversionAllowed_; }
    void setIsConversionAllowed(bool a) { conversionAllowed_ = a; }
    bool isCurrencySame() const { return from_ == to_; }
    void setIsCurrencyEnabled(bool) {}
    void setAllowNegativeAmount(bool a) { negative_ = a; }
    bool isValid() const;
    // The split step's total, in the split currency, becomes the amount.
    void updateAmountByTotalSplitted(double total);
    TLNumberField* amountTextField() const { return number_; }
    float expectedHeight() override { return 35; }

protected:
    void buildLayout() override;

private:
    // The same object as box_ once the layout is built, so replacing the box again would leave
    // this pointer dangling.
    TLNumberField* number_ = nullptr;
    TextField* currencyLabel_ = nullptr;
    QString from_, to_;
    // Empty until a caller sets a rate; until then the converter is asked on each read, so the
    // rate is not frozen here.
    std::optional<double> rate_;
    // Holds a value only after setToAmount or a split total put one there. Typing, setFromAmount
    // and setToCurrency clear it, and toAmount then computes from the rate.
    std::optional<double> toAmount_;
    bool conversionAllowed_ = true;
    bool negative_ = false;
};

class TransactionPayeeField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override;
    QString payee() const;
    void setPayee(const QString& name);
    // Text made of blanks alone counts as missing.
    bool isValid() const { return !payee().trimmed().isEmpty(); }
};

class TransactionCategoryField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    using CategoryList = std::vector<std::shared_ptr<TLCategory>>;
    void localize() override;
    CategoryList selectedCategories() const { return selected_; }
    void setSelectedCategories(const CategoryList& categories);
    void setAllowCreationOfCategoryOnTheGo(bool a) { allowCreation_ = a; }
    // Limits which names can be recognised. The text already typed is not parsed again here, so a
    // selection made earlier stays until the next edit or setSelectedCategories.
    void setAvailableCategories(const CategoryList& categories) { available_ = categories; }

protected:
    void buildLayout() override;

private:
    void applyText();
    CategoryList available_;
    CategoryList selected_;
    bool allowCreation_ = false;
};

class TransactionDescriptionField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override;
    QString text() const;
    void setText(const QString& t);
    bool isValid() const { return !text().trimmed().isEmpty(); }
};

class TransactionNoteField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override;
    QString text() const;
    void setText(const QString& t);
};

// Keeps no list of its own: tagsNames splits the box text at each call, so the text is the single
// source.
class TransactionTagsField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override;
    QStringList tagsNames() const;
    void setTagsNames(const QStringList& names);
};

class TransactionDateField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override;
    Date date() const { return date_; }
    void setDate(const Date& d);
    bool showDate() const { return showDate_; }
    void setShowDate(bool s) { showDate_ = s; }
    bool showTime() const { return showTime_; }
    void setShowTime(bool s) { showTime_ = s; }
    float expectedHeight() override { return 35; }

protected:
    void buildLayout() override;

private:
    // Starts at the moment the field is constructed, so date() has a value even before a caller
    // sets one.
    Date date_ = Date::now();
    bool showDate_ = true;
    bool showTime_ = false;
};

class AttachImagesField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override;
    // Returns a reference into the field; copy it if it must survive the field or the next
    // setImagesArray.
    const std::vector<TransactionImageSource>& imagesArray() const { return images_; }
    void setImagesArray(const std::vector<TransactionImageSource>& images);
    void stopModalOpenPanel() {}

protected:
    void buildLayout() override;

private:
    std::vector<TransactionImageSource> images_;
};

class TransactionCheckField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override;
    QString text() const;
    void setText(const QString& t);
    bool isValid() const;
};

class MultiValueButtonField : public TransactionDataSelectorField {
    Q_OBJECT
public:
    void localize() override {}
    QString selectedValue() const { return value_; }
    void setSelectedValue(const QString& v) { value_ = v; }
    // Only the values are kept; the titles passed with them are ignored.
    void setTitlesForValues(const QStringList&, const QStringList& values) { values_ = values; }

protected:
    void buildLayout() override;

private:
    QString value_;
    QStringList values_;
};

} // namespace formfields

using formfields::AttachImagesField;
using formfields::MultiValueButtonField;
using formfields::TransactionAccountField;
using formfields::TransactionAmountField;
using formfields::TransactionCategoryField;
using formfields::TransactionCheckField;
using formfields::TransactionDataSelectorField;
using formfields::TransactionDataSelectorFieldDelegate;
using formfields::TransactionDateField;
using formfields::TransactionDescriptionField;
using formfields::TransactionNoteField;
using formfields::TransactionPayeeField;
using formfields::TransactionTagsField;
