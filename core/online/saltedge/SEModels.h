#pragma once
// The models of the Salt Edge API answers. Each class reads one JSON object
// through its own field table: a member's key, translated to camel case
// (se_camelCaseCounterpart), names a field of the table; members without a
// field and JSON null values are skipped. Identifiers are kept as text,
// read from a JSON text or an integer (never through a double), and
// compare as 64-bit integers.
#include "platform/foundation/Date.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// "last_stage" → "lastStage": split at "_", every later part gets an
// upper-case first character, parts joined; one part stays as it is.
QString se_camelCaseCounterpart(const QString& text);
// The text with its first character upper-cased (an empty text unchanged).
QString se_uppercaseFirstCharacter(const QString& text);

// The Salt Edge date forms, in UTC.
class DateUtils {
public:
    // "yyyy-MM-ddTHH:mm:ssZ" with the literal Z and no fraction; nothing otherwise.
    static OptionalDate dateFromISO8601String(const QString& text);
    // "yyyy-MM-dd" at midnight UTC; nothing otherwise.
    static OptionalDate dateFromYMDString(const QString& text);
    // The "yyyy-MM-dd" text of the date's UTC day.
    static QString YMDStringFromDate(const Date& date);
};

// An identifier as the API sends it (text or integer), as text; empty for
// anything else. A whole-numbered double (only from a hand-made object)
// is written without a fraction.
QString se_idText(const QJsonValue& value);
// The identifier text read as a 64-bit integer (leading zeros allowed);
// nothing when it is not one.
std::optional<qint64> se_idInteger(const QString& text);

// The root of the models: the reading of one object through a field table.
class SEBaseModel {
public:
    virtual ~SEBaseModel() = default;

protected:
    template <typename M>
    struct Field {
        const char* name;  // the camel-case name
        enum Kind { Text, Id, Number, Flag, DateTime, Day, Object, Array, Any } kind;
        void (*set)(M&, const QJsonValue&, const OptionalDate&);
    };
    // Fills the model from the object by the table.
    template <typename M, size_t N>
    static void readFields(M& model, const QJsonObject& object, const Field<M> (&table)[N]);
};

class SEProviderFieldOption : public SEBaseModel {
public:
    QString name;
    QString englishName;
    QString localizedName;
    std::optional<double> optionValue;
    static std::shared_ptr<SEProviderFieldOption> objectFromDictionary(const QJsonObject& object);
};
using SEProviderFieldOptionPtr = std::shared_ptr<SEProviderFieldOption>;

class SEProviderField : public SEBaseModel {
public:
    QString englishName;
    QString localizedName;
    QString name;
    QString nature;
    std::optional<double> position;
    std::optional<bool> optional;
    // Shared by copies.
    std::vector<SEProviderFieldOptionPtr> fieldOptions;
    static std::shared_ptr<SEProviderField> objectFromDictionary(const QJsonObject& object);
    std::shared_ptr<SEProviderField> copy() const { return std::make_shared<SEProviderField>(*this); }
};
using SEProviderFieldPtr = std::shared_ptr<SEProviderField>;

class SELoginAttemptStage : public SEBaseModel {
public:
    QString name;
    QString interactiveHtml;
    QStringList interactiveFieldsNames;
    OptionalDate createdAt;
    OptionalDate updatedAt;
    static std::shared_ptr<SELoginAttemptStage> objectFromDictionary(const QJsonObject& object);
};
using SELoginAttemptStagePtr = std::shared_ptr<SELoginAttemptStage>;

class SELoginAttempt : public SEBaseModel {
public:
    QString id;
    SELoginAttemptStagePtr lastStage;
    // Absent when the answer had no "stages" list.
    std::optional<std::vector<SELoginAttemptStagePtr>> stages;
    bool finished = false;
    bool finishedRecent = false;
    bool interactive = false;
    bool partial = false;
    bool automaticFetch = false;
    OptionalDate createdAt;
    OptionalDate updatedAt;
    OptionalDate successAt;
    OptionalDate failAt;
    QString failErrorClass;
    QString failMessage;
    static std::shared_ptr<SELoginAttempt> objectFromDictionary(const QJsonObject& object);
};
using SELoginAttemptPtr = std::shared_ptr<SELoginAttempt>;

class SEProvider : public SEBaseModel {
public:
    QString code;
    QString name;
    QString mode;
    QString status;
    QString countryCode;
    QString homeUrl;
    QString loginUrl;
    QString forumUrl;
    QString instruction;
    bool automaticFetch = false;
    bool interactive = false;
    std::vector<SEProviderFieldPtr> requiredFields;
    std::vector<SEProviderFieldPtr> interactiveFields;
    OptionalDate createdAt;
    OptionalDate updatedAt;
    static std::shared_ptr<SEProvider> objectFromDictionary(const QJsonObject& object);
    bool isOAuth() const { return mode == QLatin1String("oauth"); }
};
using SEProviderPtr = std::shared_ptr<SEProvider>;

class SELogin : public SEBaseModel {
public:
    QString id;
    QString secret;  // the login secret: never logged
    QString status;
    QString countryCode;
    QString providerCode;
    QString providerName;
    SELoginAttemptPtr lastAttempt;
    OptionalDate createdAt;
    OptionalDate updatedAt;
    OptionalDate lastSuccessAt;
    OptionalDate nextRefreshPossibleAt;
    static std::shared_ptr<SELogin> objectFromDictionary(const QJsonObject& object);
    // The name of the last attempt's last stage; empty without one.
    QString stage() const;
    QString lastFailMessage() const;
};
using SELoginPtr = std::shared_ptr<SELogin>;

class SEAccount : public SEBaseModel {
public:
    QString id;
    QString name;
    QString nature;
    std::optional<double> balance;
    QString currencyCode;
    QJsonObject extra;
    OptionalDate createdAt;
    OptionalDate updatedAt;
    static std::shared_ptr<SEAccount> objectFromDictionary(const QJsonObject& object);
};
using SEAccountPtr = std::shared_ptr<SEAccount>;

class SETransaction : public SEBaseModel {
public:
    QString id;
    QString description;
    double amount = 0;
    QString currencyCode;
    OptionalDate madeOn;
    QString mode;
    bool duplicated = false;
    QString category;
    QJsonObject extra;
    OptionalDate createdAt;
    OptionalDate updatedAt;
    static std::shared_ptr<SETransaction> objectFromDictionary(const QJsonObject& object);
};
using SETransactionPtr = std::shared_ptr<SETransaction>;

// An error answer, or a failure of this side in the same form. Its
// description names the class and the message only: the request and the
// answer may carry secrets.
class SEError : public SEBaseModel {
public:
    QString errorClass;
    QString errorMessage;
    QJsonValue request;
    QJsonObject errorResponseObject;
    static std::shared_ptr<SEError> objectFromDictionary(const QJsonObject& object);
    QString description() const;
};
using SEErrorPtr = std::shared_ptr<SEError>;

// A list of models collapsed by identifier (the first one of an identifier
// is kept, in answer order); models whose identifier is no integer
// collapse by their text. Providers collapse by code.
std::vector<SELoginPtr> se_uniqueById(std::vector<SELoginPtr> list);
std::vector<SEAccountPtr> se_uniqueById(std::vector<SEAccountPtr> list);
std::vector<SETransactionPtr> se_uniqueById(std::vector<SETransactionPtr> list);
std::vector<SEProviderPtr> se_uniqueByCode(std::vector<SEProviderPtr> list);
