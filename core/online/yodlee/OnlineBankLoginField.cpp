/*
 * Parses bank login forms and multi-factor prompts from JSON into a tree of fields, then renders
 * each value-carrying field for submission. Data runs one way: a factory fills a fresh field,
 * recursing for containers and splitting composed fields into parts, the enumerators walk the
 * tree, and a renderer builds SOAP text, MFA parameters or REST form parameters. Typed values are
 * not stored in the tree; the renderers read them from valueInputView at the moment of rendering,
 * so the controls have to be attached and filled by then. Containers render to nothing themselves,
 * so a caller has to reach their children through the enumerators.
 */
#include "core/online/yodlee/OnlineBankLoginField.h"

#include "core/foundation/Logging.h"
#include "core/foundation/URLHelper.h"

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <exception>

namespace {

const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

QString boolText(bool b)
{
    return b ? kTrue : kFalse;
}

// Null and empty texts both come back as a non-null empty string and skip the escaping call.
// Provider texts and typed values have to pass through here before line() or item(), which insert
// their content as it is.
QString esc(const QString& text)
{
    return text.isEmpty() ? QString(QLatin1String("")) : URLHelper::addXMLSpecialChars(text);
}

// An invalid or null value becomes a null string, so a field without input renders as an empty
// element and not as a nil one.
QString valueText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    return v.toString();
}

// "IF_LOGIN" → "LOGIN"; "IF_" and other types stay.
QString soapFieldType(const QString& type)
{
    // The size test keeps a bare "IF_" from turning into an empty type. The prefix match is
    // case-sensitive, so "if_login" stays whole.
    if (type.size() > 3 && type.startsWith(QLatin1String("IF_")))
        return type.mid(3);
    return type;
}

QString line(const QString& element, const QString& content)
{
    // The two-argument arg() fills both places in one pass. With chained calls, a typed value such
    // as "a%2b" could have its "%2" taken for a place marker and be altered.
    return QStringLiteral("\t<%1>%2</%1>\n").arg(element, content);
}

QString nilLine(const QString& element)
{
    // The xsi prefix is used but not declared here, so the enclosing SOAP document has to declare
    // it.
    return QStringLiteral("\t<%1 xsi:nil=\"true\"/>\n").arg(element);
}

QString item(const QString& content)
{
    return line(QStringLiteral("elements"), content);
}

QString nilItem()
{
    return nilLine(QStringLiteral("elements"));
}

// QJsonObject gives an undefined value for a missing key, so this treats "key absent" and "key
// sent as null" alike. Where the two must differ, as for a part's mask, the code asks isNull()
// itself.
bool isNullValue(const QJsonValue& v)
{
    return v.isNull() || v.isUndefined();
}

// Anything but an array, a missing key included, gives an absent list, while an empty array gives
// a present list with no entries.
std::optional<QVariantList> listOf(const QJsonObject& d, const QString& key)
{
    const QJsonValue v = d.value(key);
    if (!v.isArray())
        return std::nullopt;
    return v.toArray().toVariantList();
}

qint64 integerOf(const QJsonValue& v)
{
    return yi_json::integer(v);
}

// An item of the composed field's own list at position i: nil for a null or
// list entry, empty without the list or the entry, else the text.
QString ownListItem(const std::optional<QVariantList>& list, qsizetype i)
{
    if (!list || i >= list->size())
        return item(QString());
    const QVariant v = list->at(i);
    if (v.isNull() || v.typeId() == QMetaType::QVariantList)
        return nilItem();
    return item(esc(v.toString()));
}

// The shared lines of both SOAP shapes, from name to isMFA. The name is
// escaped like every other text: a provider's name may hold "<" or "&".
QString headLines(const OnlineBankLoginField& f)
{
    QString out;
    out += line(QStringLiteral("name"), esc(f.name));
    out += line(QStringLiteral("displayName"), esc(f.displayName));
    out += line(QStringLiteral("isEditable"), boolText(f.isEditable));
    out += line(QStringLiteral("isOptional"), boolText(f.isOptional));
    out += line(QStringLiteral("isEscaped"), boolText(f.isEscaped));
    out += line(QStringLiteral("helpText"), esc(f.helpText));
    out += line(QStringLiteral("isOptionalMFA"), boolText(f.isOptionalMFA));
    out += line(QStringLiteral("isMFA"), boolText(f.isMFA));
    // No member holds these three, so they go out as nil for single and composed fields alike.
    out += nilLine(QStringLiteral("valuePattern"));
    out += nilLine(QStringLiteral("localizedDisplayName"));
    out += nilLine(QStringLiteral("localizedHelpText"));
    return out;
}

} // namespace

OnlineBankLoginFieldPtr OnlineBankLoginField::loginFieldWithYodleeJSONDict(const QJsonObject& dict)
{
    auto f = std::make_shared<OnlineBankLoginField>();
    f->initWithYodleeJSONDict(dict);
    return f;
}

OnlineBankLoginFieldPtr OnlineBankLoginField::mfaFieldWithYodleeJSONDict(const QJsonObject& dict)
{
    auto f = std::make_shared<OnlineBankLoginField>();
    f->initWithYodleeMFAJSONDict(dict);
    return f;
}

// Also serves as the base copy for each part of a composed field. Texts and sizes are written only
// when the JSON supplies them and otherwise keep their earlier value, but the flags and the four
// lists are assigned on every call, so a missing list key clears what was there.
void OnlineBankLoginField::setBaseAttributesFromJSONDict(const QJsonObject& d)
{
    auto textOf = [&d](const char* key, QString* out) {
        const QJsonValue v = d.value(QLatin1String(key));
        if (!isNullValue(v))
            *out = yi_json::text(v);
    };
    textOf("valueIdentifier", &valueIdentifier);
    textOf("valueMask", &valueMask);
    textOf("name", &name);
    textOf("displayName", &displayName);
    textOf("defaultHelpText", &defaultHelpText);
    textOf("helpText", &helpText);
    const QJsonValue type = yi_json::at(d, {"fieldType", "typeName"});
    if (!isNullValue(type))
        fieldType = yi_json::text(type);
    if (d.contains(QLatin1String("size")))
        size = integerOf(d.value(QLatin1String("size")));
    if (d.contains(QLatin1String("maxlength")))
        maxLength = integerOf(d.value(QLatin1String("maxlength")));
    isEditable = yi_json::flag(d.value(QLatin1String("isEditable")));
    isOptional = yi_json::flag(d.value(QLatin1String("isOptional")));
    isEscaped = yi_json::flag(d.value(QLatin1String("isEscaped")));
    isOptionalMFA = yi_json::flag(d.value(QLatin1String("isOptionalMFA")));
    isMFA = yi_json::flag(d.value(QLatin1String("isMFA")));
    displayValidValues = listOf(d, QStringLiteral("displayValidValues"));
    validValues = listOf(d, QStringLiteral("validValues"));
    defaultValues = listOf(d, QStringLiteral("defaultValues"));
    values = listOf(d, QStringLiteral("values"));
}

// Expects a freshly made field, since children and parts are appended and a second call would add
// them again. The keys are tested in a fixed order and the first match decides the shape:
// container with an operator, plain container, single field, composed field.
void OnlineBankLoginField::initWithYodleeJSONDict(const QJsonObject& d)
{
    // Containers take just these two texts from their dictionary; they skip
    // setBaseAttributesFromJSONDict, so name, type, flags and lists keep their defaults.
    auto helpTexts = [this, &d] {
        if (!isNullValue(d.value(QLatin1String("defaultHelpText"))))
            defaultHelpText = yi_json::text(d.value(QLatin1String("defaultHelpText")));
        if (!isNullValue(d.value(QLatin1String("helpText"))))
            helpText = yi_json::text(d.value(QLatin1String("helpText")));
    };
    // Each entry goes back through the factory, so containers may nest to any depth the JSON has.
    auto children = [this](const QJsonValue& list) {
        for (const QJsonValue& v : list.toArray())
            childFields.push_back(loginFieldWithYodleeJSONDict(v.toObject()));
    };
    // Both keys are needed for this shape. An operator value of 0 makes the children alternatives,
    // and any other number, such as 1, makes them required together.
    if (d.contains(QLatin1String("conjunctionOp")) && d.contains(QLatin1String("componentList"))) {
        isContainerField = true;
        // The provider spells the inner key so.
        childsConjuctionOpAND = yi_json::integer(yi_json::at(d, {"conjunctionOp", "conjuctionOp"})) != 0;
        children(d.value(QLatin1String("componentList")));
        helpTexts();
        return;
    }
    // A bare list has no operator, so its children always count as alternatives.
    if (d.contains(QLatin1String("fieldInfoList"))) {
        isContainerField = true;
        childsConjuctionOpAND = false;
        children(d.value(QLatin1String("fieldInfoList")));
        helpTexts();
        return;
    }
    if (d.contains(QLatin1String("valueIdentifier"))) {
        setBaseAttributesFromJSONDict(d);
        return;
    }
    // A dictionary with none of the known keys leaves the field at its defaults: a single field
    // with an empty identifier and no children.
    if (!d.contains(QLatin1String("valueIdentifiers")))
        return;
    isComposedField = true;
    setBaseAttributesFromJSONDict(d);
    // The provider describes the parts as parallel arrays in which position i belongs to part i.
    // The identifiers set the number of parts: with three identifiers and two masks there are
    // three parts, and the last has an empty mask.
    const QJsonArray ids = d.value(QLatin1String("valueIdentifiers")).toArray();
    const QJsonArray masks = d.value(QLatin1String("valueMasks")).toArray();
    const QJsonArray types = d.value(QLatin1String("fieldTypes")).toArray();
    const QJsonArray sizes = d.value(QLatin1String("sizes")).toArray();
    const QJsonArray maxLengths = d.value(QLatin1String("maxlengths")).toArray();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        auto part = std::make_shared<OnlineBankLoginField>();
        part->isComposedFieldChild = true;
        // Copies the shared texts, flags and help from the whole field first. The per-part values
        // below must come after it, or this call would overwrite them with the whole field's
        // attributes.
        part->setBaseAttributesFromJSONDict(d);
        part->valueIdentifier = yi_json::text(ids.at(i));
        // Shorter parallel lists read as absent entries.
        const QJsonValue mask = masks.at(i);
        part->valueMask = isNullValue(mask) ? QString() : yi_json::text(mask);
        // Only an explicit null sets this. An entry past the end of the array is undefined, not
        // null, so that part later renders an empty mask item where a sent null renders a nil
        // item.
        part->valueMaskIsNull = mask.isNull();
        const QJsonValue type = yi_json::at(types.at(i), {"typeName"});
        part->fieldType = isNullValue(type) ? QString() : yi_json::text(type);
        part->size = integerOf(sizes.at(i));
        part->maxLength = integerOf(maxLengths.at(i));
        // Replaces the list copied from the whole field with the part's own. For validValues of
        // [["01","02"], null], part 0 gets the two choices and part 1 has its copied list cleared.
        auto perPart = [&d, i](const char* key, std::optional<QVariantList>* out) {
            const QJsonValue entry = d.value(QLatin1String(key)).toArray().at(i);
            if (entry.isArray())
                *out = entry.toArray().toVariantList();
            else if (isNullValue(entry))
                out->reset();
        };
        perPart("defaultValues", &part->defaultValues);
        perPart("displayValidValues", &part->displayValidValues);
        perPart("validValues", &part->validValues);
        fieldComponentsArray.push_back(part);
    }
}

// Expects a fresh field, like the login variant. The first matching key decides the shape: a
// message wrapper, a set of security questions, or else a single answer that is an image prompt
// when "image" is present and a token prompt when it is not.
void OnlineBankLoginField::initWithYodleeMFAJSONDict(const QJsonObject& d)
{
    isMFA = true;
    // Only the presence of the key is looked at, not its value.
    auto optionalByRequired = [](const QJsonObject& o) { return !o.contains(QLatin1String("isRequired")); };
    if (d.contains(QLatin1String("isMessageAvailable"))) {
        isContainerField = true;
        // The wrapper holds exactly one child, parsed by this same method. If "fieldInfo" is
        // missing, the empty object falls through every test and gives a token child.
        childFields.push_back(mfaFieldWithYodleeJSONDict(d.value(QLatin1String("fieldInfo")).toObject()));
        return;
    }
    if (d.contains(QLatin1String("questionAndAnswerValues"))) {
        isContainerField = true;
        mfaType = OnlineBankMFAType::SecurityQuestions;
        for (const QJsonValue& v : d.value(QLatin1String("questionAndAnswerValues")).toArray()) {
            const QJsonObject q = v.toObject();
            auto child = std::make_shared<OnlineBankLoginField>();
            child->isMFA = true;
            child->mfaType = OnlineBankMFAType::SecurityQuestions;
            child->displayName = yi_json::text(q.value(QLatin1String("question")));
            child->fieldType = yi_json::text(q.value(QLatin1String("responseFieldType")));
            child->questionFieldType = yi_json::text(q.value(QLatin1String("questionFieldType")));
            // A question has no valueIdentifier of its own, so its metaData is kept there. The MFA
            // renderer sends it back under "metaData", which is why the two have to stay paired.
            child->valueIdentifier = yi_json::text(q.value(QLatin1String("metaData")));
            child->isOptional = optionalByRequired(q);
            child->validValues = listOf(q, QStringLiteral("answerOptions"));
            child->displayValidValues = child->validValues;
            // With an attribute list present but no option marked as default, defaultValues
            // becomes an empty list; without the attribute list it stays absent.
            if (q.value(QLatin1String("optionAttributes")).isArray()) {
                QVariantList defaults;
                for (const QJsonValue& o : q.value(QLatin1String("optionAttributes")).toArray())
                    if (yi_json::flag(o.toObject().value(QLatin1String("isDefaultSelected"))))
                        defaults.append(o.toObject().value(QLatin1String("value")).toVariant());
                child->defaultValues = defaults;
            }
            childFields.push_back(child);
        }
        return;
    }
    displayName = yi_json::text(d.value(QLatin1String("displayString")));
    maxLength = yi_json::integer(d.value(QLatin1String("maximumLength")));
    fieldType = yi_json::text(d.value(QLatin1String("responseFieldType")));
    isOptional = optionalByRequired(d);
    if (!d.contains(QLatin1String("image"))) {
        mfaType = OnlineBankMFAType::Token;
        return;
    }
    mfaType = OnlineBankMFAType::Image;
    QByteArray bytes;
    // The picture arrives as an array of numbers, one per byte. The mask accepts signed and
    // unsigned spellings: -119 & 0xff is 137, the same byte as a plain 137.
    for (const QJsonValue& v : d.value(QLatin1String("image")).toArray())
        bytes.append(char(yi_json::integer(v) & 0xff));
    QImage picture;
    // Bytes that do not decode leave displayValidValues absent, while the field still is an image
    // prompt and can be answered.
    if (picture.loadFromData(bytes))
        displayValidValues = QVariantList{QVariant::fromValue(picture)};
}

// A null root is skipped, which also covers null children. The visitor may change the field it is
// given, but must not add to or remove from the lists of that field's parents, because loops over
// them are still running.
void OnlineBankLoginField::enumerateAllFieldsUsingBlock(const OnlineBankLoginFieldPtr& root, const Visitor& visit)
{
    if (!root)
        return;
    visit(root);
    for (const auto& part : root->fieldComponentsArray)
        enumerateAllFieldsUsingBlock(part, visit);
    for (const auto& child : root->childFields)
        enumerateAllFieldsUsingBlock(child, visit);
}

// Decides which fields are submitted. Outside MFA a composed field counts once as a whole and its
// parts are left out, since its renderer already writes them; counting both would send the parts
// twice. In an MFA form each question counts, while the container around the questions, having no
// identifier, does not.
bool OnlineBankLoginField::carriesValue() const
{
    if (isMFA)
        return !valueIdentifier.isEmpty() || !isContainerField;
    return isComposedField || (!isContainerField && !isComposedFieldChild);
}

void OnlineBankLoginField::enumerateFieldsUsingBlock(const OnlineBankLoginFieldPtr& root, const Visitor& visit)
{
    enumerateAllFieldsUsingBlock(root, [&visit](const OnlineBankLoginFieldPtr& f) {
        if (f->carriesValue())
            visit(f);
    });
}

// Reads the control while building the text, so the result holds the value typed at this moment.
// The default and the choice lists go out as nil even when the field holds them.
QString OnlineBankLoginField::soapSingle() const
{
    QString out = QStringLiteral("<elements xsi:type=\"ns2:FieldInfoSingle\">\n");
    out += headLines(*this);
    out += nilLine(QStringLiteral("defaultValue"));
    out += line(QStringLiteral("value"), esc(valueText(userInputValue())));
    out += nilLine(QStringLiteral("validValues"));
    out += nilLine(QStringLiteral("displayValidValues"));
    out += line(QStringLiteral("valueIdentifier"), esc(valueIdentifier));
    out += line(QStringLiteral("valueMask"), esc(valueMask));
    out += line(QStringLiteral("fieldType"), esc(soapFieldType(fieldType)));
    out += nilLine(QStringLiteral("validationRules"));
    out += line(QStringLiteral("size"), QString::number(size));
    out += line(QStringLiteral("maxlength"), QString::number(maxLength));
    out += nilLine(QStringLiteral("userProfileMappingExpression"));
    out += nilLine(QStringLiteral("fieldErrorCode"));
    out += nilLine(QStringLiteral("fieldErrorMessage"));
    out += QStringLiteral("</elements>");
    return out;
}

// Writes parallel lists with one item per part, so that position i means the same part in each. An
// item must never be left out: a part without a value still needs its empty or nil entry, or the
// following parts would shift.
QString OnlineBankLoginField::soapComposed() const
{
    QString out = QStringLiteral("<elements xsi:type=\"ns2:FieldInfoMultiFixed\">");
    out += headLines(*this);
    auto list = [&out, this](const QString& element, const std::function<QString(qsizetype, const OnlineBankLoginField&)>& itemFor) {
        out += QStringLiteral("\t<%1>\n").arg(element);
        for (qsizetype i = 0; i < qsizetype(fieldComponentsArray.size()); ++i)
            out += itemFor(i, *fieldComponentsArray[size_t(i)]);
        out += QStringLiteral("\t</%1>\n").arg(element);
    };
    // The defaults and the two choice lists are read from this field's own lists by position, not
    // from the parts. With three parts and defaultValues of ["01"], the items are "01", empty,
    // empty.
    list(QStringLiteral("defaultValues"), [this](qsizetype i, const OnlineBankLoginField&) { return ownListItem(defaultValues, i); });
    list(QStringLiteral("values"), [](qsizetype, const OnlineBankLoginField& p) { return item(esc(valueText(p.userInputValue()))); });
    list(QStringLiteral("validValues"), [this](qsizetype i, const OnlineBankLoginField&) { return ownListItem(validValues, i); });
    list(QStringLiteral("displayValidValues"), [this](qsizetype i, const OnlineBankLoginField&) { return ownListItem(displayValidValues, i); });
    list(QStringLiteral("valueIdentifiers"), [](qsizetype, const OnlineBankLoginField& p) { return item(esc(p.valueIdentifier)); });
    list(QStringLiteral("valueMasks"), [](qsizetype, const OnlineBankLoginField& p) { return p.valueMaskIsNull ? nilItem() : item(esc(p.valueMask)); });
    list(QStringLiteral("fieldTypes"), [](qsizetype, const OnlineBankLoginField& p) { return item(esc(soapFieldType(p.fieldType))); });
    list(QStringLiteral("validationRules"), [](qsizetype, const OnlineBankLoginField&) { return nilItem(); });
    list(QStringLiteral("sizes"), [](qsizetype, const OnlineBankLoginField& p) { return item(QString::number(p.size)); });
    list(QStringLiteral("maxlengths"), [](qsizetype, const OnlineBankLoginField& p) { return item(QString::number(p.maxLength)); });
    list(QStringLiteral("userProfileMappingExpressions"), [](qsizetype, const OnlineBankLoginField&) { return nilItem(); });
    out += nilLine(QStringLiteral("fieldErrorCodes"));
    out += nilLine(QStringLiteral("fieldErrorMessages"));
    out += QStringLiteral("</elements>");
    return out;
}

// A container gives an empty string, so it can be passed in without adding an element; its
// children have to be rendered on their own.
QString OnlineBankLoginField::yodleeSOAPFormFieldRepresentationWithIndex(qint64) const
{
    if (isContainerField)
        return QString(QLatin1String(""));
    return isComposedField ? soapComposed() : soapSingle();
}

// The index matters only for security questions, where it numbers the answer within the response.
// Token and image answers use fixed keys, so there is room for just one of them in a set of
// parameters.
YIParameters OnlineBankLoginField::yodleeMFAFormFieldRepresentationWithIndex(qint64 index) const
{
    YIParameters p;
    if (isContainerField)
        return p;
    const QVariant input = userInputValue();
    const bool hasInput = input.isValid() && !input.isNull();
    const QString type = QStringLiteral("userResponse.objectInstanceType");
    switch (mfaType) {
    case OnlineBankMFAType::Token:
        p.set(type, QStringLiteral("com.yodlee.core.mfarefresh.MFATokenResponse"));
        // Without input the key is left out altogether, which differs from sending an empty text;
        // a control that returns an empty, non-null string still produces the key.
        if (hasInput)
            p.set(QStringLiteral("userResponse.token"), input.toString());
        break;
    case OnlineBankMFAType::Image:
        p.set(type, QStringLiteral("com.yodlee.core.mfarefresh.MFAImageResponse"));
        if (hasInput)
            p.set(QStringLiteral("userResponse.imageString"), input.toString());
        break;
    case OnlineBankMFAType::SecurityQuestions: {
        // For index 1 the answer key becomes "userResponse.quesAnsDetailArray[1].answer". Callers
        // have to give each question its own index, or two questions would share the same keys.
        const QString prefix = QStringLiteral("userResponse.quesAnsDetailArray[%1].").arg(index);
        if (hasInput)
            p.set(prefix + QStringLiteral("answer"), input.toString());
        // The question's own description goes back with the answer, and is sent even when the user
        // gave none.
        p.set(prefix + QStringLiteral("answerFieldType"), fieldType);
        p.set(prefix + QStringLiteral("metaData"), valueIdentifier);
        p.set(prefix + QStringLiteral("question"), displayName);
        p.set(prefix + QStringLiteral("questionFieldType"), questionFieldType);
        p.set(type, QStringLiteral("com.yodlee.core.mfarefresh.MFAQuesAnsResponse"));
        break;
    }
    }
    return p;
}

// The index selects the slot in the form: index 2 gives keys such as
// "credentialFields[2].displayName". Fields of one form therefore need distinct indexes, and parts
// are numbered inside their composed field's slot.
YIParameters OnlineBankLoginField::yodleeFormFieldRepresentationWithIndex(qint64 index) const
{
    YIParameters p;
    if (isContainerField)
        return p;
    const QString prefix = QStringLiteral("credentialFields[%1].").arg(index);
    // Turns a null string into an empty one, so every key set through here carries a non-null
    // value.
    auto set = [&p, &prefix](const QString& key, const QString& value) { p.set(prefix + key, value.isNull() ? QString(QLatin1String("")) : value); };
    // A size or length of 0, which is also the default when the provider sent none, goes out as
    // empty text for a single field. The composed branch below writes the number itself, so 0
    // stays "0" there.
    auto numberOrEmpty = [](qint64 n) { return n == 0 ? QString(QLatin1String("")) : QString::number(n); };
    set(QStringLiteral("displayName"), displayName);
    if (!isComposedField) {
        set(QStringLiteral("fieldType.typeName"), fieldType);
        set(QStringLiteral("helpText"), helpText);
        set(QStringLiteral("maxlength"), numberOrEmpty(maxLength));
        set(QStringLiteral("name"), name);
        set(QStringLiteral("size"), numberOrEmpty(size));
        set(QStringLiteral("value"), valueText(userInputValue()));
        set(QStringLiteral("valueIdentifier"), valueIdentifier);
        set(QStringLiteral("valueMask"), valueMask);
        set(QStringLiteral("isEditable"), boolText(isEditable));
        return p;
    }
    set(QStringLiteral("helpText"), helpText);
    set(QStringLiteral("name"), name);
    set(QStringLiteral("isEditable"), boolText(isEditable));
    // Each part adds one entry per key under the same [i]; part 1 of field 2 has its value under
    // "credentialFields[2].values[1]".
    for (qsizetype i = 0; i < qsizetype(fieldComponentsArray.size()); ++i) {
        const OnlineBankLoginField& part = *fieldComponentsArray[size_t(i)];
        set(QStringLiteral("valueIdentifiers[%1]").arg(i), part.valueIdentifier);
        set(QStringLiteral("fieldTypes[%1].typeName").arg(i), part.fieldType);
        set(QStringLiteral("maxLengths[%1]").arg(i), QString::number(part.maxLength));
        set(QStringLiteral("sizes[%1]").arg(i), QString::number(part.size));
        set(QStringLiteral("valueMasks[%1]").arg(i), part.valueMask);
        set(QStringLiteral("values[%1]").arg(i), valueText(part.userInputValue()));
    }
    return p;
}

// No control, a control without a value and a control that throws all look the same to the
// renderers: they get an invalid or null value. The log line has a fixed text, so nothing the user
// typed reaches the log.
QVariant OnlineBankLoginField::userInputValue() const
{
    if (!valueInputView)
        return {};
    try {
        return valueInputView->inputValue();
    } catch (...) {
        logMessage("General", LogLevel::Info, "Yodlee Login form obtaining user input exception/error.");
        return {};
    }
}

// Does nothing without a control: the value is not kept for later, so the control has to be
// attached first. A throwing control is logged and ignored.
void OnlineBankLoginField::setUserInputValue(const QVariant& value)
{
    if (!valueInputView)
        return;
    try {
        valueInputView->setInputValue(value);
    } catch (...) {
        logMessage("General", LogLevel::Info, "Yodlee Login form set user input value exception/error.");
    }
}

// An empty identifier rules a field out as well, and so does any mask, whatever its text.
bool OnlineBankLoginField::isRememberable() const
{
    if (isMFA || isContainerField || isComposedField || valueIdentifier.isEmpty() || !valueMask.isEmpty())
        return false;
    // A list of allowed types, so a type not named here, such as "IF_PASSWORD" or one the provider
    // adds later, is not remembered. The comparison ignores case but not the prefix: "if_login"
    // matches, "LOGIN" does not.
    static const QStringList plain = {QStringLiteral("TEXT"), QStringLiteral("IF_LOGIN"), QStringLiteral("OPTIONS")};
    return plain.contains(fieldType, Qt::CaseInsensitive);
}
