// Login and multi-factor form fields built from the proxy's JSON, the
// fields that carry a value, their three renderings, the input controls
// behind them and the remembered form values.
#include "LoginFieldInput.h"

#include "core/online/yodlee/OnlineBankLoginFormsManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// Malformed text is a non-fatal failure that prints the text; the caller then gets an empty object
// and carries on, so later checks may fail as a consequence. Valid JSON that is not an object also
// gives an empty object, without a failure.
QJsonObject json(const char* text)
{
    QJsonParseError e;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray(text), &e).object();
    EXPECT_EQ(e.error, QJsonParseError::NoError) << text;
    return o;
}

// A login form: a conjunction of a user name, a choice of alternatives
// (password or PIN) and a composed date of birth of three parts.
const char* kLoginForm = R"({
  "conjunctionOp": {"conjuctionOp": 2},
  "componentList": [
    {"valueIdentifier": "LOGIN", "name": "LOGIN<&>", "displayName": "User & name", "fieldType": {"typeName": "IF_LOGIN"},
     "size": 20, "maxlength": 40, "isEditable": true, "valueMask": "", "helpText": "h"},
    {"fieldInfoList": [
       {"valueIdentifier": "PASSWORD", "name": "PASSWORD", "displayName": "Password", "fieldType": {"typeName": "IF_PASSWORD"}},
       {"valueIdentifier": "PIN", "name": "PIN", "displayName": "PIN", "fieldType": {"typeName": "IF_"}}
    ], "helpText": "one of"},
    {"valueIdentifiers": ["DAY", "MONTH", "YEAR"], "name": "DOB", "displayName": "Date of birth",
     "valueMasks": ["", null], "fieldTypes": [{"typeName": "TEXT"}, {"typeName": "OPTIONS"}, {"typeName": "TEXT"}],
     "sizes": [2, 2, 4], "maxlengths": [2, 2, 4],
     "defaultValues": ["1", null, ["x"]], "validValues": [null, ["01", "02"], "y"]}
  ]})";

// Parses the description again on each call, so a test can hold a filled form and an untouched one
// side by side.
OnlineBankLoginFieldPtr loginForm()
{
    return OnlineBankLoginField::loginFieldWithYodleeJSONDict(json(kLoginForm));
}

// Turns a walk into a list of labels, so that both the choice of fields and their order can be
// compared. A composed field has no single identifier and appears under its name, as DOB does,
// while its parts appear as DAY, MONTH and YEAR.
QStringList visited(const OnlineBankLoginFieldPtr& root, bool all)
{
    QStringList out;
    auto visit = [&out](const OnlineBankLoginFieldPtr& f) {
        out.append(f->isContainerField ? QStringLiteral("[container]") : f->valueIdentifier.isEmpty() ? f->name : f->valueIdentifier);
    };
    if (all)
        OnlineBankLoginField::enumerateAllFieldsUsingBlock(root, visit);
    else
        OnlineBankLoginField::enumerateFieldsUsingBlock(root, visit);
    return out;
}

} // namespace

TEST(LoginFieldTest, TreesFollowTheShapesOfTheDescription)
{
    auto root = loginForm();
    ASSERT_TRUE(root->isContainerField);
    EXPECT_TRUE(root->childsConjuctionOpAND);  // 2 counts as "and"
    ASSERT_EQ(root->childFields.size(), 3u);
    const auto& login = root->childFields[0];
    EXPECT_EQ(login->fieldType, QStringLiteral("IF_LOGIN"));
    EXPECT_EQ(login->size, 20);
    EXPECT_EQ(login->maxLength, 40);
    EXPECT_TRUE(login->isEditable);
    // The description has no isOptional entry, and a login field without one is not optional.
    EXPECT_FALSE(login->isOptional);
    const auto& alternatives = root->childFields[1];
    EXPECT_TRUE(alternatives->isContainerField);
    // The alternatives come from a fieldInfoList, which carries no conjunction operator; the
    // container then means "or", so one of password and PIN is enough.
    EXPECT_FALSE(alternatives->childsConjuctionOpAND);
    EXPECT_EQ(alternatives->helpText, QStringLiteral("one of"));
    const auto& dob = root->childFields[2];
    ASSERT_TRUE(dob->isComposedField);
    ASSERT_EQ(dob->fieldComponentsArray.size(), 3u);
    const auto& day = dob->fieldComponentsArray[0];
    const auto& month = dob->fieldComponentsArray[1];
    const auto& year = dob->fieldComponentsArray[2];
    EXPECT_TRUE(day->isComposedFieldChild);
    EXPECT_EQ(month->fieldType, QStringLiteral("OPTIONS"));
    EXPECT_EQ(year->size, 4);
    // The list of masks has two entries for three parts. The explicit null at index 1 marks the
    // month's mask as null, while the missing index 2 does not do so for the year; the SOAP form
    // writes the two differently.
    EXPECT_TRUE(month->valueMaskIsNull);
    EXPECT_FALSE(year->valueMaskIsNull);  // a shorter list reads as absent
    // Per part: a list entry is taken, a null one makes the list absent, any
    // other keeps the composed field's whole list.
    EXPECT_FALSE(month->defaultValues.has_value());
    // The source is ["1", null, ["x"]]. The year's entry is itself a list and becomes its
    // defaults, the month's null leaves it with none, and the day's entry is a plain string, so
    // the day keeps all three entries.
    ASSERT_TRUE(year->defaultValues.has_value());
    EXPECT_EQ(*year->defaultValues, QVariantList{QStringLiteral("x")});
    EXPECT_EQ(day->defaultValues->size(), 3);
    EXPECT_FALSE(day->validValues.has_value());
    EXPECT_EQ(*month->validValues, (QVariantList{QStringLiteral("01"), QStringLiteral("02")}));

    // Shapes at the edge of what is recognised. A conjunctionOp makes a container only together
    // with a componentList, though that list may be empty; without one, the valueIdentifier
    // decides. An empty valueIdentifiers list still makes a composed field.
    struct Case {
        const char* name;
        const char* json;
        bool container, composed;
        QString identifier;
    } cases[] = {
        {"conjunction without components falls through", R"({"conjunctionOp": {"conjuctionOp": 1}, "valueIdentifier": "A"})", false, false, "A"},
        {"conjunction op 0 is a choice", R"({"conjunctionOp": {"conjuctionOp": 0}, "componentList": []})", true, false, ""},
        {"unknown shape stays unset", R"({"name": "x"})", false, false, ""},
        {"composed without parts", R"({"valueIdentifiers": []})", false, true, ""},
    };
    for (const auto& c : cases) {
        // Even an unknown shape must give a field and not a null pointer, as the checks below
        // dereference it at once.
        auto f = OnlineBankLoginField::loginFieldWithYodleeJSONDict(json(c.json));
        EXPECT_EQ(f->isContainerField, c.container) << c.name;
        EXPECT_EQ(f->isComposedField, c.composed) << c.name;
        EXPECT_EQ(f->valueIdentifier, c.identifier) << c.name;
        // No row may end up as "and": operator 1 is ignored along with its missing components, and
        // operator 0 stands for a choice.
        EXPECT_FALSE(f->childsConjuctionOpAND) << c.name;
    }
}

TEST(LoginFieldTest, OnlyFieldsWithAValueAreWalkedForSubmitting)
{
    auto root = loginForm();
    // The full walk is depth first, with a parent ahead of its children, and it enters the
    // composed field after naming it. Code that needs the date's parts one by one has to use this
    // walk.
    EXPECT_EQ(visited(root, true), (QStringList{"[container]", "LOGIN", "[container]", "PASSWORD", "PIN", "DOB", "DAY", "MONTH", "YEAR"}));
    // The submitting walk leaves out containers and stops at DOB, because a composed field writes
    // its parts itself; visiting them too would submit the date twice.
    EXPECT_EQ(visited(root, false), (QStringList{"LOGIN", "PASSWORD", "PIN", "DOB"}));
    auto mfa = OnlineBankLoginField::mfaFieldWithYodleeJSONDict(
        json(R"({"questionAndAnswerValues": [{"question": "Pet?", "metaData": "Q1"}, {"question": "City?", "metaData": "Q2"}]})"));
    // A question's metaData serves as its valueIdentifier, which is why the questions are listed
    // as Q1 and Q2.
    EXPECT_EQ(visited(mfa, false), (QStringList{"Q1", "Q2"}));
}

TEST(LoginFieldTest, MultiFactorFormsOfEachKind)
{
    auto whole = OnlineBankLoginField::mfaFieldWithYodleeJSONDict(json(R"({"isMessageAvailable": true, "fieldInfo": {
        "questionAndAnswerValues": [
          {"question": "Pet?", "metaData": "Q1", "responseFieldType": "text", "questionFieldType": "label", "isRequired": "false",
           "answerOptions": ["cat", "dog"], "optionAttributes": [{"value": "cat", "isDefaultSelected": false}, {"value": "dog", "isDefaultSelected": "true"}]},
          {"question": "City?", "metaData": "Q2"}]}})"));
    ASSERT_TRUE(whole->isContainerField);
    // The wrapped form gives an outer container whose one child holds the questions. A bare
    // questionAndAnswerValues object, as other tests use, gives the question container directly,
    // one level less deep.
    ASSERT_EQ(whole->childFields.size(), 1u);
    const auto questions = whole->childFields[0];
    EXPECT_EQ(questions->mfaType, OnlineBankMFAType::SecurityQuestions);
    ASSERT_EQ(questions->childFields.size(), 2u);
    const auto& pet = questions->childFields[0];
    EXPECT_TRUE(pet->isMFA);
    EXPECT_FALSE(pet->isOptional);  // "isRequired" present, whatever it says
    EXPECT_TRUE(questions->childFields[1]->isOptional);
    EXPECT_EQ(pet->displayName, QStringLiteral("Pet?"));
    EXPECT_EQ(*pet->validValues, (QVariantList{QStringLiteral("cat"), QStringLiteral("dog")}));
    EXPECT_EQ(*pet->displayValidValues, *pet->validValues);
    // The defaults are the options marked as selected. The mark is a JSON false for "cat" and the
    // string "true" for "dog", so both spellings have to be read, and only "dog" remains.
    EXPECT_EQ(*pet->defaultValues, QVariantList{QStringLiteral("dog")});

    // With neither questions nor an image, the description is taken as a token. It has no
    // isRequired entry, which makes the field optional, the reverse of the rule for login fields.
    auto token = OnlineBankLoginField::mfaFieldWithYodleeJSONDict(json(R"({"displayString": "Code", "maximumLength": 6, "responseFieldType": "text"})"));
    EXPECT_EQ(token->mfaType, OnlineBankMFAType::Token);
    EXPECT_EQ(token->maxLength, 6);
    EXPECT_TRUE(token->isOptional);

    // A picture: the low byte of every number; one that does not decode
    // leaves the field usable without it.
    QImage image(4, 3, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before being encoded; the check
    // further down looks only at its size of 4 by 3.
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QJsonArray numbers;
    // The cast to quint8 keeps bytes above 127 from turning negative where char is signed. The
    // first byte of a PNG, 0x89, becomes 137 + 256 = 393, whose low byte is 137 again.
    for (char c : png)
        numbers.append(int(quint8(c)) + 256);  // only the low byte counts
    QJsonObject picture{{"displayString", "Read it"}, {"image", numbers}, {"isRequired", true}};
    auto imageField = OnlineBankLoginField::mfaFieldWithYodleeJSONDict(picture);
    EXPECT_EQ(imageField->mfaType, OnlineBankMFAType::Image);
    ASSERT_TRUE(imageField->displayValidValues.has_value());
    EXPECT_EQ(imageField->displayValidValues->value(0).value<QImage>().size(), QSize(4, 3));
    // Inserting under an existing key replaces the value, so the description stays the same except
    // for three bytes that form no image. A field still comes back, just without display values.
    picture.insert("image", QJsonArray{1, 2, 3});
    EXPECT_FALSE(OnlineBankLoginField::mfaFieldWithYodleeJSONDict(picture)->displayValidValues.has_value());
}

TEST(LoginFieldTest, SoapElementsOfASingleAndAComposedField)
{
    auto root = loginForm();
    // MONTH is missing from the map, so its control holds an invalid QVariant. In the composed
    // field's values this becomes an empty element, not a nil one.
    attachInputs(root, {{"LOGIN", "me & <you>"}, {"DAY", "05"}, {"YEAR", "1980"}});
    const auto& login = root->childFields[0];
    // The element is compared as a whole, so the order of its children, the tabs and the line
    // breaks count as much as the values. Names and typed text are escaped, an absent entry is
    // written as nil, and the mask, which is present but empty, becomes an empty element. The type
    // loses its prefix: IF_LOGIN is written as LOGIN.
    const QString expected = QStringLiteral(
        "<elements xsi:type=\"ns2:FieldInfoSingle\">\n"
        "\t<name>LOGIN&lt;&amp;&gt;</name>\n"
        "\t<displayName>User &amp; name</displayName>\n"
        "\t<isEditable>true</isEditable>\n"
        "\t<isOptional>false</isOptional>\n"
        "\t<isEscaped>false</isEscaped>\n"
        "\t<helpText>h</helpText>\n"
        "\t<isOptionalMFA>false</isOptionalMFA>\n"
        "\t<isMFA>false</isMFA>\n"
        "\t<valuePattern xsi:nil=\"true\"/>\n"
        "\t<localizedDisplayName xsi:nil=\"true\"/>\n"
        "\t<localizedHelpText xsi:nil=\"true\"/>\n"
        "\t<defaultValue xsi:nil=\"true\"/>\n"
        "\t<value>me &amp; &lt;you&gt;</value>\n"
        "\t<validValues xsi:nil=\"true\"/>\n"
        "\t<displayValidValues xsi:nil=\"true\"/>\n"
        "\t<valueIdentifier>LOGIN</valueIdentifier>\n"
        "\t<valueMask></valueMask>\n"
        "\t<fieldType>LOGIN</fieldType>\n"
        "\t<validationRules xsi:nil=\"true\"/>\n"
        "\t<size>20</size>\n"
        "\t<maxlength>40</maxlength>\n"
        "\t<userProfileMappingExpression xsi:nil=\"true\"/>\n"
        "\t<fieldErrorCode xsi:nil=\"true\"/>\n"
        "\t<fieldErrorMessage xsi:nil=\"true\"/>\n"
        "</elements>");
    EXPECT_EQ(login->yodleeSOAPFormFieldRepresentationWithIndex(0), expected);
    // The index leaves no trace in a single field's element: 0 and 7 give the same text.
    EXPECT_EQ(login->yodleeSOAPFormFieldRepresentationWithIndex(7), expected);
    // A container writes nothing for itself or its children, so a caller has to walk to the fields
    // and ask each one.
    EXPECT_EQ(root->yodleeSOAPFormFieldRepresentationWithIndex(0), QString());
    // "IF_" alone is not a prefix.
    EXPECT_TRUE(root->childFields[1]->childFields[1]->yodleeSOAPFormFieldRepresentationWithIndex(2).contains(QLatin1String("<fieldType>IF_</fieldType>")));

    const QString composed = root->childFields[2]->yodleeSOAPFormFieldRepresentationWithIndex(3);
    // Unlike a single field's element, this one has no line break after its opening tag, and its
    // error entries at the end have plural names.
    EXPECT_TRUE(composed.startsWith(QLatin1String("<elements xsi:type=\"ns2:FieldInfoMultiFixed\">\t<name>DOB</name>\n")));
    EXPECT_TRUE(composed.endsWith(QLatin1String("\t<fieldErrorCodes xsi:nil=\"true\"/>\n\t<fieldErrorMessages xsi:nil=\"true\"/>\n</elements>")));
    // Each list has one element per part, in the order DAY, MONTH, YEAR. For the defaults and
    // valid values, a plain entry at a part's position is written as text, while a null or a
    // nested list is written as nil: ["1", null, ["x"]] gives 1, nil, nil, and [null, ["01",
    // "02"], "y"] gives nil, nil, y.
    struct List {
        const char* name;
        QString items;
    } lists[] = {
        {"defaultValues", "\t<elements>1</elements>\n\t<elements xsi:nil=\"true\"/>\n\t<elements xsi:nil=\"true\"/>\n"},
        {"values", "\t<elements>05</elements>\n\t<elements></elements>\n\t<elements>1980</elements>\n"},
        {"validValues", "\t<elements xsi:nil=\"true\"/>\n\t<elements xsi:nil=\"true\"/>\n\t<elements>y</elements>\n"},
        {"displayValidValues", "\t<elements></elements>\n\t<elements></elements>\n\t<elements></elements>\n"},
        {"valueIdentifiers", "\t<elements>DAY</elements>\n\t<elements>MONTH</elements>\n\t<elements>YEAR</elements>\n"},
        {"valueMasks", "\t<elements></elements>\n\t<elements xsi:nil=\"true\"/>\n\t<elements></elements>\n"},
        {"fieldTypes", "\t<elements>TEXT</elements>\n\t<elements>OPTIONS</elements>\n\t<elements>TEXT</elements>\n"},
        {"validationRules", "\t<elements xsi:nil=\"true\"/>\n\t<elements xsi:nil=\"true\"/>\n\t<elements xsi:nil=\"true\"/>\n"},
        {"sizes", "\t<elements>2</elements>\n\t<elements>2</elements>\n\t<elements>4</elements>\n"},
        {"maxlengths", "\t<elements>2</elements>\n\t<elements>2</elements>\n\t<elements>4</elements>\n"},
        {"userProfileMappingExpressions", "\t<elements xsi:nil=\"true\"/>\n\t<elements xsi:nil=\"true\"/>\n\t<elements xsi:nil=\"true\"/>\n"},
    };
    for (const auto& l : lists) {
        // The block runs from opening to closing tag, so a surplus, missing or misplaced element
        // breaks the match, which a search for single elements would not notice.
        const QString block = QStringLiteral("\t<%1>\n%2\t</%1>\n").arg(QLatin1String(l.name), l.items);
        EXPECT_TRUE(composed.contains(block)) << l.name << "\n" << composed.toStdString();
    }
}

TEST(LoginFieldTest, MultiFactorAndRestParameters)
{
    auto mfa = OnlineBankLoginField::mfaFieldWithYodleeJSONDict(json(R"({"questionAndAnswerValues": [
        {"question": "Pet?", "metaData": "Q1", "responseFieldType": "text", "questionFieldType": "label"},
        {"question": "City?", "metaData": "Q2", "responseFieldType": "text", "questionFieldType": "label"}]})"));
    // Only the first question gets a control; the second has none, which shows what is sent for an
    // unanswered question.
    mfa->childFields[0]->valueInputView = std::make_shared<TestFieldInput>(QStringLiteral("Rex & co"));
    // The index becomes part of the keys, so the caller has to number the questions, here 0 and 1;
    // a repeated index would produce the same keys twice.
    YIParameters q1 = mfa->childFields[0]->yodleeMFAFormFieldRepresentationWithIndex(0);
    YIParameters q2 = mfa->childFields[1]->yodleeMFAFormFieldRepresentationWithIndex(1);
    // The ampersand stays as typed: these are plain parameter values, without the escaping that
    // the SOAP form applies.
    EXPECT_EQ(q1.value("userResponse.quesAnsDetailArray[0].answer"), QStringLiteral("Rex & co"));
    EXPECT_EQ(q1.value("userResponse.quesAnsDetailArray[0].metaData"), QStringLiteral("Q1"));
    EXPECT_EQ(q1.value("userResponse.objectInstanceType"), QStringLiteral("com.yodlee.core.mfarefresh.MFAQuesAnsResponse"));
    EXPECT_FALSE(q2.contains("userResponse.quesAnsDetailArray[1].answer"));  // nothing typed
    // An unanswered question still sends its text and field types; the answer is the part that is
    // left out.
    EXPECT_EQ(q2.value("userResponse.quesAnsDetailArray[1].question"), QStringLiteral("City?"));
    EXPECT_EQ(q2.value("userResponse.quesAnsDetailArray[1].questionFieldType"), QStringLiteral("label"));
    EXPECT_EQ(q2.value("userResponse.quesAnsDetailArray[1].answerFieldType"), QStringLiteral("text"));
    EXPECT_TRUE(mfa->yodleeMFAFormFieldRepresentationWithIndex(0).isEmpty());

    auto token = OnlineBankLoginField::mfaFieldWithYodleeJSONDict(json(R"({"displayString": "Code"})"));
    token->valueInputView = std::make_shared<TestFieldInput>(QStringLiteral("123456"));
    // A token's key carries no index, unlike the keys of questions, and its objectInstanceType
    // names a different response class.
    EXPECT_EQ(token->yodleeMFAFormFieldRepresentationWithIndex(0).value("userResponse.token"), QStringLiteral("123456"));
    EXPECT_EQ(token->yodleeMFAFormFieldRepresentationWithIndex(0).value("userResponse.objectInstanceType"),
              QStringLiteral("com.yodlee.core.mfarefresh.MFATokenResponse"));

    auto root = loginForm();
    attachInputs(root, {{"LOGIN", "me"}, {"MONTH", "02"}});
    const YIParameters single = root->childFields[0]->yodleeFormFieldRepresentationWithIndex(4);
    // The type keeps its IF_ prefix here, whereas the SOAP form drops it.
    EXPECT_EQ(single.value("credentialFields[4].fieldType.typeName"), QStringLiteral("IF_LOGIN"));
    EXPECT_EQ(single.value("credentialFields[4].value"), QStringLiteral("me"));
    EXPECT_EQ(single.value("credentialFields[4].maxlength"), QStringLiteral("40"));
    EXPECT_EQ(single.value("credentialFields[4].isEditable"), QStringLiteral("true"));
    const YIParameters pin = root->childFields[1]->childFields[1]->yodleeFormFieldRepresentationWithIndex(0);
    // The description gives the PIN no size. The key has to be present all the same, and checking
    // the value alone would not tell an empty entry from a missing one.
    EXPECT_TRUE(pin.contains("credentialFields[0].size"));
    EXPECT_EQ(pin.value("credentialFields[0].size"), QString());  // 0 writes empty
    const YIParameters composed = root->childFields[2]->yodleeFormFieldRepresentationWithIndex(1);
    // Two indexes are at work: the outer one is the number passed in for the field, the inner one
    // the part's position, so the month is values[1] of field 1.
    EXPECT_EQ(composed.value("credentialFields[1].values[1]"), QStringLiteral("02"));
    // The spelling differs between the two kinds: maxLengths with a capital L for a composed
    // field, maxlength for a single one.
    EXPECT_EQ(composed.value("credentialFields[1].maxLengths[2]"), QStringLiteral("4"));
    EXPECT_EQ(composed.value("credentialFields[1].fieldTypes[1].typeName"), QStringLiteral("OPTIONS"));
}

TEST(LoginFieldTest, AControlThatThrowsReadsAsNoValue)
{
    auto f = OnlineBankLoginField::loginFieldWithYodleeJSONDict(json(R"({"valueIdentifier": "LOGIN"})"));
    EXPECT_FALSE(f->userInputValue().isValid());  // no control at all
    // This control throws on reading and on writing. The field has to catch both, since an
    // escaping exception would end the test here.
    auto input = std::make_shared<TestFieldInput>(QStringLiteral("x"), true);
    f->valueInputView = input;
    EXPECT_FALSE(f->userInputValue().isValid());
    f->setUserInputValue(QStringLiteral("y"));  // swallowed
    // The control stays attached after its failures, so the same write gets through once it stops
    // throwing.
    input->throws = false;
    f->setUserInputValue(QStringLiteral("y"));
    EXPECT_EQ(f->userInputValue().toString(), QStringLiteral("y"));
    EXPECT_TRUE(f->yodleeSOAPFormFieldRepresentationWithIndex(0).contains(QLatin1String("<value>y</value>")));
}

TEST(LoginFieldTest, OnlyPlainLoginFieldsAreRemembered)
{
    auto defaults = UserDefaults::standardUserDefaults();
    auto manager = OnlineBankLoginFormsManager::sharedManager();
    EXPECT_EQ(manager, OnlineBankLoginFormsManager::sharedManager());
    // Every row uses the identifier V and the same typed text, so the description alone decides.
    // Login, text and options fields are kept, the last even in lower case. A mask, a missing type
    // or a multi-factor origin is enough to keep a field out, even where the type given is TEXT.
    struct Case {
        const char* name;
        const char* json;
        bool mfa;
        bool remembered;
    } cases[] = {
        {"login", R"({"valueIdentifier": "V", "fieldType": {"typeName": "IF_LOGIN"}})", false, true},
        {"text", R"({"valueIdentifier": "V", "fieldType": {"typeName": "TEXT"}})", false, true},
        {"options", R"({"valueIdentifier": "V", "fieldType": {"typeName": "options"}})", false, true},
        {"password", R"({"valueIdentifier": "V", "fieldType": {"typeName": "IF_PASSWORD"}})", false, false},
        {"other password spelling", R"({"valueIdentifier": "V", "fieldType": {"typeName": "PassWord"}})", false, false},
        {"token", R"({"valueIdentifier": "V", "fieldType": {"typeName": "TOKEN"}})", false, false},
        {"secret", R"({"valueIdentifier": "V", "fieldType": {"typeName": "SECRET_ANSWER"}})", false, false},
        {"masked text", R"({"valueIdentifier": "V", "fieldType": {"typeName": "TEXT"}, "valueMask": "****"})", false, false},
        {"no type", R"({"valueIdentifier": "V"})", false, false},
        {"multi-factor text", R"({"questionAndAnswerValues": [{"metaData": "V", "responseFieldType": "TEXT"}]})", true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets its own id, item-1 onwards, so a value stored for one row cannot satisfy
        // the check of another.
        const QString formId = QStringLiteral("item-%1").arg(++n);
        auto root = c.mfa ? OnlineBankLoginField::mfaFieldWithYodleeJSONDict(json(c.json)) : OnlineBankLoginField::loginFieldWithYodleeJSONDict(json(c.json));
        attachInputs(root, {{"V", "typed"}});
        const auto stored = manager->rememberLoginFormFields(root, formId);
        EXPECT_EQ(stored.has_value(), c.remembered) << c.name;
        // Under a prefixed key, never the bare id.
        EXPECT_FALSE(defaults->hasKey(formId)) << c.name;
        // The returned value and the stored defaults have to agree: a refused field must leave no
        // entry behind, not even an empty one.
        EXPECT_EQ(defaults->hasKey(OnlineBankLoginFormsManager::defaultsKeyForFormId(formId)), c.remembered) << c.name;
        EXPECT_NE(OnlineBankLoginFormsManager::defaultsKeyForFormId(formId), formId);
    }

    // A whole form: the user name and the date parts, never the password.
    auto root = loginForm();
    // YEAR and PIN get controls but no text, so they are missing from the stored map. The date is
    // remembered by part, under DAY and MONTH, and not under DOB.
    attachInputs(root, {{"LOGIN", "me"}, {"PASSWORD", "hunter2"}, {"DAY", "05"}, {"MONTH", "02"}});
    const auto stored = manager->rememberLoginFormFields(root, QStringLiteral("77"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, (QVariantMap{{"LOGIN", "me"}, {"DAY", "05"}, {"MONTH", "02"}}));
    EXPECT_EQ(*manager->restoreLoginFormFieldsWithFormId(QStringLiteral("77")), *stored);

    // A form with nothing typed keeps what was remembered; an empty id
    // stores and restores nothing.
    auto empty = loginForm();
    // Without a map, every control holds an invalid value, which counts as nothing typed.
    attachInputs(empty);
    EXPECT_FALSE(manager->rememberLoginFormFields(empty, QStringLiteral("77")).has_value());
    // This form does have text to remember, so the empty id alone is the reason for the refusal.
    EXPECT_FALSE(manager->rememberLoginFormFields(root, QString()).has_value());
    EXPECT_FALSE(manager->restoreLoginFormFieldsWithFormId(QString()).has_value());
    EXPECT_EQ(*manager->restoreLoginFormFieldsWithFormId(QStringLiteral("77")), *stored);

    // Re-applied to a fresh form of the same id; the password stays empty.
    manager->applyFormFieldFromFormWithId(QStringLiteral("77"), empty);
    QVariantMap shown;
    // The full walk is needed to reach the date's parts. It also visits containers and the
    // composed field, which have no control, read as invalid and are therefore skipped.
    OnlineBankLoginField::enumerateAllFieldsUsingBlock(empty, [&shown](const OnlineBankLoginFieldPtr& f) {
        const QVariant v = f->userInputValue();
        if (v.isValid())
            shown.insert(f->valueIdentifier, v);
    });
    // Equality also covers what must stay unset: a value shown in PASSWORD, PIN or YEAR would add
    // a key and fail the comparison.
    EXPECT_EQ(shown, *stored);
    // A form without a matching field changes nothing.
    auto other = OnlineBankLoginField::loginFieldWithYodleeJSONDict(json(R"({"valueIdentifier": "ELSE", "fieldType": {"typeName": "TEXT"}})"));
    attachInputs(other);
    manager->applyFormFieldFromFormWithId(QStringLiteral("77"), other);
    // A TEXT field could be remembered, but ELSE is not among the identifiers stored for form 77,
    // so its control keeps the invalid value it started with.
    EXPECT_FALSE(other->userInputValue().isValid());
}
