#pragma once
// One HTTPS request to the Yodlee proxy: sent off the main thread through
// the platform's URL connection, its JSON answer parsed there too, the
// proxy's error answers recognised, transient failures sent again (at most
// twice, 3 s apart on the facade clock) and exactly one outcome reported on
// the main thread.
//
// Parameters are form-encoded name by name and value by value, so that a
// value holding "&", "=" or "+" stays one value. Log lines name the method,
// the path, the status, the size and the handler; never a parameter, a
// token or a body.
#include "core/online/yodlee/YIError.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class FacadeClock;
class URLRequest;

// Request parameters in the order they were set; setting a name again
// replaces its value in place.
class YIParameters {
public:
    YIParameters() = default;
    YIParameters(std::initializer_list<QPair<QString, QString>> list);
    void set(const QString& name, const QString& value);
    void merge(const YIParameters& other);
    QString value(const QString& name) const;
    bool contains(const QString& name) const;
    const QList<QPair<QString, QString>>& items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }
    // name=value pairs joined with "&", each side percent-encoded on its own.
    QByteArray urlQuery() const;
    QVariantMap toMap() const;

private:
    QList<QPair<QString, QString>> m_items;
};

using YISuccess = std::function<void(const QJsonValue&)>;
using YIFailure = std::function<void(const YIError&)>;

class YIRequestHandler : public std::enable_shared_from_this<YIRequestHandler> {
public:
    enum Method { DELETE_ = 0, GET = 1, POST = 2, PUT = 3 };
    static constexpr int kMaxFailedTries = 2;
    static constexpr double kResendDelay = 3.0;
    // The seconds one try may stay idle; three tries and the two pauses end
    // within the core's request deadline.
    static constexpr double kTryTimeout = 35.0;

    static void sendDELETERequestWithURL(const QString& url, const YIParameters& params, const QList<QPair<QByteArray, QByteArray>>& headers,
                                         YISuccess success, YIFailure failure);
    static void sendGETRequestWithURL(const QString& url, const YIParameters& params, const QList<QPair<QByteArray, QByteArray>>& headers,
                                      YISuccess success, YIFailure failure);
    static void sendPOSTRequestWithURL(const QString& url, const YIParameters& params, const QList<QPair<QByteArray, QByteArray>>& headers,
                                       YISuccess success, YIFailure failure);
    static void sendPUTRequestWithURL(const QString& url, const YIParameters& params, const QList<QPair<QByteArray, QByteArray>>& headers,
                                      YISuccess success, YIFailure failure);

    static QString stringForMethod(int method);
    static bool canResendRequestAfterError(int code) { return yi_resend::canResendRequestAfterError(code); }
    static bool canResendRequestAfterHttpStatusCode(qint64 status) { return yi_resend::canResendRequestAfterHttpStatusCode(status); }
    // Calls that change state at Yodlee are not sent again after a time-out:
    // the first try may have reached the server.
    static bool isResentAfterTimeout(const QString& url);

    // The clock of the resend pauses: the one set here (tests), else the
    // shared facade's, else the main loop.
    static void setClock(FacadeClock* clock);
    static FacadeClock& clock();

    // The TLS settings of every Yodlee connection: peers are verified; a
    // configured CA file ("YodleeCACertificatesPath") is then the only trust.
    // Nothing when that file is set but holds no certificate.
    static bool applyTrust(URLRequest& request);

    // The User-Agent value.
    static QByteArray userAgent();

private:
    YIRequestHandler() = default;
    void send(int method, const QString& url, const YIParameters& params, const QList<QPair<QByteArray, QByteArray>>& headers,
              YISuccess success, YIFailure failure);
    void startTry(double delay);
    void finishTry(bool transportFailed, int transportCode, const QString& transportText, int status, const QByteArray& body,
                   const QJsonValue& json, int parseError);
    bool resendAfter(int code, bool isStatus);
    void fail(const YIError& error);
    QString pathForLog() const;

    std::shared_ptr<URLRequest> m_request;
    QString m_url;
    QVariantMap m_params;
    int m_failedTries = 0;
    qint64 m_lastStatus = 0;
    YISuccess m_success;
    YIFailure m_failure;
};
