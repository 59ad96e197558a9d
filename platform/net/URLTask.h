#pragma once
// One request carried out on the calling thread (the main thread included)
// with its events reported as they happen and cancellation checked every
// 100 ms: the form for long transfers that must stop soon when asked. The
// limits of ReplyLimits.h hold as for URLConnection.
//
// The calling thread's event loop runs nested while the request is open.
#include "platform/net/URLConnection.h"

#include <functional>

struct URLTaskHandlers {
    std::function<bool()> isCancelled;                                // polled; true aborts the request
    std::function<void(qint64 expectedLength)> didReceiveResponse;    // -1 when not announced
    std::function<void(const QByteArray& chunk)> didReceiveData;
    std::function<void(qint64 written, qint64 toWrite)> didSendBodyData;
};

class URLTask {
public:
    // A cancelled request ends with the error Cancelled of URLConnection's
    // domain; what was received until then is in data.
    static URLResult run(const URLRequest& request, const URLTaskHandlers& handlers = {});
};
