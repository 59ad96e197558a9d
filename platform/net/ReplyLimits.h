#pragma once
// What every request of the library is held to, whichever client sends it
// (URLConnection, URLTask):
//
// - a deadline for the whole request, connection and answer together: a
//   server that answers one byte now and then does not hold the caller
//   longer than the request's time-out;
// - a cap on the answer body, checked as the bytes arrive (and against an
//   announced length before any arrive), so that an over-cap answer ends
//   the request at once and never sits whole in memory;
// - redirects followed only within the request's own origin (scheme, host
//   and port): a body, a signature or a password never goes to a host the
//   caller did not name.
//
// The helpers run on the thread that sends the request, inside its event loop.
#include "platform/foundation/Error.h"
#include "platform/net/URLRequest.h"

#include <QByteArray>
#include <functional>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

namespace platform::net {

// The settings of q every request shares: redirects within the origin only.
void applySharedSettings(QNetworkRequest& q);

// The request's own header fields and TLS configuration, set on q.
void applyHeadersAndTls(QNetworkRequest& q, const URLRequest& request);

// The deadline a request is held to, in seconds: its own time-out, or the
// limit set for the process when that is shorter.
double requestDeadline(const URLRequest& request);

struct ReplyRun {
    bool timedOut = false;  // the deadline passed
    bool tooLarge = false;  // the answer passed the cap
    bool cancelled = false; // isCancelled said so
};

// Runs the calling thread's event loop until the reply has finished or one
// of the limits ended it. Each piece of the body is appended to data and
// handed to onChunk (when given); isCancelled (when given) is asked every
// 100 ms and aborts the reply when it says so.
ReplyRun runReply(QNetworkReply* reply, const URLRequest& request, QByteArray& data,
                  const std::function<void(const QByteArray&)>& onChunk = {},
                  const std::function<bool()>& isCancelled = {});

// The transport error of a finished reply that the limits ended, or whose
// failure is one no status line makes an answer of (no answer at all, TLS, a
// redirect refused, a reply cut short); none for an answered request. The
// failure is logged under the host's name.
std::optional<Error> replyError(QNetworkReply* reply, const URLRequest& request, const ReplyRun& run);

} // namespace platform::net
