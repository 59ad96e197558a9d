#pragma once
// One field of a bank's login or multi-factor form, as the first
// aggregator's proxy describes it in JSON, and the tree the fields make:
// containers (children only), composed fields (one value of several fixed
// parts) and single fields (one value). The connect screens attach one input
// control per field through OnlineBankLoginFieldInput (the library links no
// widgets); the field reads the typed value back and renders it as a SOAP
// element (adding an item, updating its credentials), as MFA answer
// parameters or as REST form parameters.
//
// Main thread only: a tree holds the application's controls.
#include "core/online/yodlee/YIRecords.h"
#include "core/online/yodlee/YIRequestHandler.h"

#include <QJsonObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What a field's input control offers the library. Implemented by the
// application's widgets; an implementation may throw, which the field
// catches and logs.
class OnlineBankLoginFieldInput {
public:
    virtual ~OnlineBankLoginFieldInput() = default;
    // The value the user gave, or an invalid QVariant when there is none.
    virtual QVariant inputValue() const = 0;
    // Shows value in the control (a choice it does not offer changes nothing).
    virtual void setInputValue(const QVariant& value) = 0;
};
using OnlineBankLoginFieldInputPtr = std::shared_ptr<OnlineBankLoginFieldInput>;

// Kind of a multi-factor field.
enum class OnlineBankMFAType : qint32 {
    SecurityQuestions = 0,
    Token = 1,
    Image = 2,
};

class OnlineBankLoginField;
using OnlineBankLoginFieldPtr = std::shared_ptr<OnlineBankLoginField>;

class OnlineBankLoginField {
public:
    bool isContainerField = false;
    bool isComposedField = false;
    bool isComposedFieldChild = false;
    QString valueIdentifier;
    QString valueMask;
    // A part's mask that the provider sent as null (rendered as a nil item).
    bool valueMaskIsNull = false;
    QString fieldType;
    QString questionFieldType;
    // Lists: absent when the provider sent none.
    std::optional<QVariantList> defaultValues;
    std::optional<QVariantList> values;
    std::optional<QVariantList> validValues;
    // Texts shown for validValues; of an image field, the decoded picture.
    std::optional<QVariantList> displayValidValues;
    qint64 size = 0;
    qint64 maxLength = 0;
    QString name;
    QString displayName;
    bool isEditable = false;
    bool isOptional = false;
    bool isEscaped = false;
    QString defaultHelpText;
    QString helpText;
    bool isOptionalMFA = false;
    bool isMFA = false;
    OnlineBankMFAType mfaType = OnlineBankMFAType::SecurityQuestions;
    std::vector<OnlineBankLoginFieldPtr> fieldComponentsArray;
    // Of a container: all children are required together (true), or they
    // are alternatives of which the user fills one (false).
    bool childsConjuctionOpAND = false;
    std::vector<OnlineBankLoginFieldPtr> childFields;
    OnlineBankLoginFieldInputPtr valueInputView;

    static OnlineBankLoginFieldPtr loginFieldWithYodleeJSONDict(const QJsonObject& dict);
    static OnlineBankLoginFieldPtr mfaFieldWithYodleeJSONDict(const QJsonObject& dict);
    void initWithYodleeJSONDict(const QJsonObject& dict);
    void initWithYodleeMFAJSONDict(const QJsonObject& dict);
    void setBaseAttributesFromJSONDict(const QJsonObject& dict);

    using Visitor = std::function<void(const OnlineBankLoginFieldPtr&)>;
    // The field, then each part, then each child, depth first.
    static void enumerateAllFieldsUsingBlock(const OnlineBankLoginFieldPtr& root, const Visitor& visit);
    // In the same order, only the fields that carry a value to submit.
    static void enumerateFieldsUsingBlock(const OnlineBankLoginFieldPtr& root, const Visitor& visit);
    bool carriesValue() const;

    // The index is not used: a field renders the same at every position.
    QString yodleeSOAPFormFieldRepresentationWithIndex(qint64 index) const;
    YIParameters yodleeMFAFormFieldRepresentationWithIndex(qint64 index) const;
    YIParameters yodleeFormFieldRepresentationWithIndex(qint64 index) const;

    QVariant userInputValue() const;
    void setUserInputValue(const QVariant& value);

    // True for a field whose value may be remembered between logins: a
    // plain login field ("TEXT", "IF_LOGIN", "OPTIONS") of a login form,
    // unmasked. Multi-factor, masked, password, token and secret fields
    // never are.
    bool isRememberable() const;

private:
    QString soapSingle() const;
    QString soapComposed() const;
};
