#pragma once
// The Yodlee provider's records: a service object's session, the Yodlee
// part of a bank login's connection, an item's refresh state, an MFA
// answer and a transaction search result, with the key-path reading of
// Yodlee's JSON answers they are made from.
#include "core/online/OnlineBankInfo.h"
#include "core/online/yodlee/YIError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <initializer_list>

namespace yi_json {
// The value at the key path ("a" → "b" → …); undefined when a step is missing.
QJsonValue at(const QJsonValue& v, std::initializer_list<const char*> path);
// Text of a value as Yodlee writes ids: numbers in decimal, texts as they are.
QString text(const QJsonValue& v);
// Integer of a number, a numeric text or a bool.
qint64 integer(const QJsonValue& v, qint64 absent = 0);
double number(const QJsonValue& v, double absent = 0);
bool flag(const QJsonValue& v);
bool has(const QJsonValue& v);
} // namespace yi_json

// The cobrand and consumer credentials and tokens of one service object.
class YISession {
public:
    QString cobName;
    QString cobPassword;
    YITokenPtr cobSessionToken;
    YITokenPtr consSessionToken;

    const QString& consLogin() const { return m_consLogin; }
    const QString& consPassword() const { return m_consPassword; }
    // A different value (also from none) drops the consumer session.
    void setConsLogin(const QString& login);
    void setConsPassword(const QString& password);
    void resetConsSession() { consSessionToken.reset(); }

    QString cobTokenText() const { return cobSessionToken ? cobSessionToken->token : QString(); }
    QString consTokenText() const { return consSessionToken ? consSessionToken->token : QString(); }

private:
    QString m_consLogin;
    QString m_consPassword;
    bool m_hasLogin = false;
    bool m_hasPassword = false;
};
using YISessionPtr = std::shared_ptr<YISession>;

class YIBankConnectionInfo : public OnlineBankConnectionInfo {
public:
    QString consLogin;
    QString consPassword;
    QString itemId;
    // The stored form was sealed under a key this computer does not have:
    // the login must be connected again.
    bool secretsUnreadable = false;
};
using YIBankConnectionInfoPtr = std::shared_ptr<YIBankConnectionInfo>;

class YIRefreshInfo {
public:
    std::optional<qint64> itemId;
    std::optional<qint64> statusCode;
    qint32 refreshType = -1;
    OptionalDate refreshRequestTime;
    OptionalDate lastUpdatedTime;
    OptionalDate lastUpdateAttemptTime;
    QString itemAccessStatus;
    QString userActionRequiredType;
    qint32 userActionRequiredCode = -1;
    OptionalDate userActionRequiredSince;
    OptionalDate lastDataUpdateAttemptDate;
    QString lastDataUpdateAttemptStatus;
    QString lastDataUpdateAttemptType;
    OptionalDate lastSuccessfulDataUpdate;
    OptionalDate itemCreateDate;
    Date nextUpdateTime = Date(0);
    qint32 responseCodeTypeId = 0;
    std::optional<qint64> retryCount;
    QString refreshMode;

    static std::shared_ptr<YIRefreshInfo> refreshInfoFromYIResponseDict(const QJsonValue& dict);
};
using YIRefreshInfoPtr = std::shared_ptr<YIRefreshInfo>;

class YIMFAResponse {
public:
    QString itemId;
    bool isMessageAvailable = false;
    // The provider's time limit for the answer, in milliseconds.
    qint64 timeOutTime = 0;
    bool retry = false;
    // 0: passed; -1: no verdict yet; other: failed.
    qint32 errorCode = -1;
    QJsonObject fieldInfo;

    static std::shared_ptr<YIMFAResponse> mfaResponseWithYIResponseDict(const QJsonValue& dict);
};
using YIMFAResponsePtr = std::shared_ptr<YIMFAResponse>;

class YITransactionSearchExecInfo {
public:
    QString searchIdentifier;
    qint64 numberOfHits = 0;
    qint64 countOfAllTransaction = 0;
    qint64 countOfProjectedTxns = 0;
    double debitTotalOfTxnsAmount = 0;
    QString debitTotalOfTxnsCurrency;
    double creditTotalOfTxnsAmount = 0;
    QString creditTotalOfTxnsCurrency;
    double debitTotalOfProjectedTxnsAmount = 0;
    QString debitTotalOfProjectedTxnsCurrency;
    double creditTotalOfProjectedTxnsAmount = 0;
    QString creditTotalOfProjectedTxnsCurrency;
    QJsonArray transactionsDictsArray;

    static std::shared_ptr<YITransactionSearchExecInfo> transactionSearchExecInfoWithYIDict(const QJsonValue& dict);
};
using YITransactionSearchExecInfoPtr = std::shared_ptr<YITransactionSearchExecInfo>;
