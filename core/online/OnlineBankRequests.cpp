/*
 * Sees to it that a provider request ends once: by an answer, an error, the deadline, or the end
 * of its owner. The callbacks handed to the provider and the deadline timer each hold the request,
 * and whichever comes first marks it ended, so that later ones do nothing. The owner is held only
 * weakly, through a scope that ownerWillEnd drops.
 */
#include "core/online/OnlineBankRequests.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/Configuration.h"

#include <unordered_map>

namespace {
// One scope per living owner; a request holds it weakly. Main thread only.
std::unordered_map<const void*, std::shared_ptr<const char>>& ownerScopes()
{
    static std::unordered_map<const void*, std::shared_ptr<const char>> scopes;
    return scopes;
}
} // namespace

void OnlineBankRequest::ownerWillEnd(const void* owner)
{
    // The weak references expire with this, and stay expired even if a new owner gets the same
    // address, as start then makes a new scope.
    ownerScopes().erase(owner);
}

// Not a mere query: the first call after the owner's end also stops the request. Since stop can
// release the timer's hold, the caller must keep its own reference.
bool OnlineBankRequest::ownerAlive()
{
    if (!m_ownerScope.expired())
        return true;
    if (!m_ended) {
        stop();
        logMessage("OnlineBanking", LogLevel::Info, "Online Banking: %s ended with its facade; its answer is dropped.", m_what);
    }
    return false;
}

double OnlineBankRequest::deadlineSeconds()
{
    const auto text = platform::configurationValue(QStringLiteral("OnlineBankingRequestTimeout"));
    bool ok = false;
    const double seconds = text ? text->toDouble(&ok) : 0;
    // "45" gives 45 seconds; an unset, non-numeric, zero or negative setting gives 120.
    return ok && seconds > 0 ? seconds : 120.0;
}

Error OnlineBankRequest::timeoutError()
{
    return Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::ProviderTimedOut), QStringLiteral("The bank-data provider did not answer in time."));
}

std::shared_ptr<OnlineBankRequest> OnlineBankRequest::start(FacadeClock& clock, const void* owner, const char* what, OnlineBankErrorBlock onError)
{
    std::shared_ptr<OnlineBankRequest> request(new OnlineBankRequest());
    request->m_what = what;
    auto& scope = ownerScopes()[owner];
    if (!scope)
        scope = std::make_shared<const char>('\0');
    request->m_ownerScope = scope;
    request->m_onError = std::move(onError);
    // The timer holds the request, so that a provider that drops its
    // callbacks without calling one still ends the step.
    request->m_keptForDeadline = std::make_shared<std::shared_ptr<OnlineBankRequest>>(request);
    request->m_timer = clock.singleShot(deadlineSeconds(), [kept = request->m_keptForDeadline] {
        // The local copy keeps the request alive once kept is reset below. That reset breaks the
        // cycle in which the request holds itself through m_keptForDeadline.
        auto self = *kept;
        if (!self || !self->ownerAlive() || self->m_ended)
            return;
        kept->reset();
        // Set before the error block runs, so an answer arriving from then on is ignored.
        self->m_ended = true;
        logMessage("OnlineBanking", LogLevel::Warning, "Online Banking: %s got no answer in time.", self->m_what);
        if (self->m_onError)
            self->m_onError(timeoutError());
    });
    return request;
}

// True for the first caller only, which may then deliver its result.
bool OnlineBankRequest::end()
{
    if (m_ended) {
        logMessage("OnlineBanking", LogLevel::Info, "Online Banking: a late answer to %s is ignored.", m_what);
        return false;
    }
    stop();
    return true;
}

void OnlineBankRequest::stop()
{
    m_ended = true;
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
    if (m_keptForDeadline)
        m_keptForDeadline->reset();
}

FetchedTransactionsBlock OnlineBankRequest::batchAnswer(FetchedTransactionsBlock fn)
{
    auto self = shared_from_this();
    return [self, fn = std::move(fn)](const FetchedTransactions& batch) {
        // The owner is checked first, so fn does not run for an ended one. A second batch through
        // the same block gets false.
        if (!self->ownerAlive() || !self->end())
            return false;
        return fn(batch);
    };
}

OnlineBankErrorBlock OnlineBankRequest::error()
{
    auto self = shared_from_this();
    return [self](const Error& e) {
        if (self->ownerAlive() && self->end() && self->m_onError)
            self->m_onError(e);
    };
}
