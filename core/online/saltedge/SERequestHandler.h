#pragma once
// One JSON request to the Salt Edge API through the maker's proxy, sent on a
// worker; the decoded answer, or an error object with "error_class",
// "error_message" and "request", comes back on the main thread. Every
// connection is guarded by the certificate pin of SEAPIRequestManager.
//
// Log lines name the method, the address without its query, the status and
// the error class; never a header value, a parameter or a body.
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

class URLRequest;
struct URLResult;

using SEHeaders = QList<QPair<QString, QString>>;
using SESuccessBlock = std::function<void(const QJsonValue&)>;
using SEFailureBlock = std::function<void(const QJsonObject&)>;

class SERequestHandler : public std::enable_shared_from_this<SERequestHandler> {
public:
    enum Method { DELETE = 0, GET = 1, POST = 2, PUT = 3 };

    static void sendGETRequestWithURL(const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                      SEFailureBlock failure);
    static void sendPOSTRequestWithURL(const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                       SEFailureBlock failure);
    static void sendPUTRequestWithURL(const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                      SEFailureBlock failure);
    static void sendDELETERequestWithURL(const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                                         SEFailureBlock failure);

    static std::shared_ptr<SERequestHandler> handler();

    // Starts the request. An empty address or parameters that cannot be
    // placed fail at once, on the calling thread; everything else ends on
    // the main thread, exactly once.
    void sendRequest(int method, const QString& url, const QJsonObject* parameters, const SEHeaders& headers, SESuccessBlock success,
                     SEFailureBlock failure);

    static QString stringForMethod(int method);
    static QStringList HTTPMethodsWithoutBody();
    // The query of the parameters: each key and each value percent-encoded
    // on its own (so "&" or "=" inside a value stays inside it), pairs joined
    // by "&". Values are written as text (numbers without a fraction when
    // whole, flags as true/false).
    static QString urlQueryFormatForParameters(const QJsonObject& parameters);
    // The address with the parameters appended to its query ("&" when it
    // already has one, else "?").
    static QString urlWithQuery(const QString& url, const QJsonObject& parameters);

private:
    SERequestHandler() = default;
    bool handleParameters(const QJsonObject& parameters, URLRequest& request);
    void finish(const URLResult& result);

    QString m_logURL;  // the address without its query
    int m_method = GET;
    SESuccessBlock m_success;
    SEFailureBlock m_failure;
};
