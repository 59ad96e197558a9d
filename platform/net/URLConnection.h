#pragma once
// Sending requests over Qt Network.
//
// - sendSynchronousRequest blocks the calling thread (a worker; never the
//   main thread) until the answer is in, the time-out passed or it failed.
// Every request is held to the limits of ReplyLimits.h: its time-out counts
// for the whole request, its answer is capped, and a redirect to another
// origin is not followed.
// - sendAsynchronousRequest runs the request on a worker and calls the
//   completion on the main thread.
// Cookies of requests that handle them live in one store for the process.
#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <functional>
#include <optional>

struct HTTPURLResponse {
    QUrl url;
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headerFields;
    QByteArray valueForHTTPHeaderField(const QByteArray& field) const;
};

struct URLResult {
    std::optional<Error> error;     // transport failure (no answer, time-out, TLS, cap, redirect); HTTP statuses are not errors
    HTTPURLResponse response;
    QByteArray data;
};

class URLConnection {
public:
    static URLResult sendSynchronousRequest(const URLRequest& request);
    static void sendAsynchronousRequest(const URLRequest& request, std::function<void(const URLResult&)> completion);

    static inline const QString kErrorDomain = QStringLiteral("NSURLErrorDomain");
    // Codes of kErrorDomain.
    enum ErrorCode {
        Unknown = -1,
        Cancelled = -999,
        BadURL = -1000,
        TimedOut = -1001,
        CannotFindHost = -1003,
        CannotConnectToHost = -1004,
        NetworkConnectionLost = -1005,
        NotConnectedToInternet = -1009,
        // A redirect to another origin (scheme, host, port): not followed.
        RedirectNotFollowed = -1010,
        // The answer passed the request's size cap; the rest was not read.
        AnswerTooLarge = -1103,
        // The TLS handshake failed (an untrusted or wrong certificate, among others).
        SecureConnectionFailed = -1200,
        // The server's certificate is not the pinned one (nothing was sent).
        CertificatePinMismatch = -1202,
    };

    // Shortens every request's deadline to at most this many seconds, for
    // the whole process (tests, which cannot wait out a real time-out);
    // none restores the requests' own time-outs.
    static void setDeadlineLimit(std::optional<double> seconds);

    // Forgets every stored cookie.
    static void clearCookies();

    // Requests of this process under way: sent and not yet answered, and for
    // an asynchronous one, until its completion has run on the main thread.
    static int requestsInFlight();

    // Counts a request as under way for its lifetime.
    class InFlight {
    public:
        InFlight();
        ~InFlight();
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
    };
};
