#pragma once
// One provider request as the core sees it: it ends exactly once, by its
// answer, its error or its deadline. The deadline (the setting
// "OnlineBankingRequestTimeout", seconds) runs on the facade clock; when it
// passes first, the request fails with ProviderTimedOut and a late answer is
// dropped with a log line.
//
// A request belongs to its owner (the facade that started it): once the
// owner has gone, its answer, its error and its deadline are dropped, so that
// a provider still busy when a facade closes never reaches the next one,
// even one made at the same address.
#include "core/manager/FacadeClock.h"
#include "core/online/OnlineBankService.h"

#include <functional>
#include <memory>

class OnlineBankRequest : public std::enable_shared_from_this<OnlineBankRequest> {
public:
    // what names the request in log lines (never a value of it).
    static std::shared_ptr<OnlineBankRequest> start(FacadeClock& clock, const void* owner, const char* what, OnlineBankErrorBlock onError);
    // The owner goes: every request it started ends without a word. Main thread.
    static void ownerWillEnd(const void* owner);

    // The seconds a request may take: the setting, else 120.
    static double deadlineSeconds();
    static Error timeoutError();

    // Wraps the answer callback: it runs only when the request has not ended yet.
    template <typename... A, typename F>
    std::function<void(A...)> answer(F fn)
    {
        auto self = shared_from_this();
        return [self, fn = std::move(fn)](A... args) {
            if (self->ownerAlive() && self->end())
                fn(args...);
        };
    }
    // The same for a batch answer whose result tells the provider whether
    // the batch was taken in (a late batch is not).
    FetchedTransactionsBlock batchAnswer(FetchedTransactionsBlock fn);
    // The error callback for the provider.
    OnlineBankErrorBlock error();

    bool isEnded() const { return m_ended; }

private:
    OnlineBankRequest() = default;
    // True for the call that ends the request.
    bool end();
    // False (and the request ended quietly) once the owner has gone.
    bool ownerAlive();
    // Ends the request: no deadline, no hold on it.
    void stop();

    const char* m_what = "";
    std::weak_ptr<const void> m_ownerScope;
    bool m_ended = false;
    FacadeTimerPtr m_timer;
    // The deadline's hold on the request, dropped when the request ends.
    std::shared_ptr<std::shared_ptr<OnlineBankRequest>> m_keptForDeadline;
    OnlineBankErrorBlock m_onError;
};
using OnlineBankRequestPtr = std::shared_ptr<OnlineBankRequest>;
