#pragma once
// Delegates that a later call can check before it is made. An alert shown
// from a timer, or a popover that fades out, calls its delegate after the
// code that set it may have freed it; a plain pointer cannot tell. Each
// guarded delegate carries a token that dies with it, and WeakDelegate hands
// out the pointer only while that token lives.
#include <memory>

class GuardedDelegate {
public:
    GuardedDelegate() = default;
    // A copy is another object: it gets a token of its own.
    GuardedDelegate(const GuardedDelegate&) {}
    GuardedDelegate& operator=(const GuardedDelegate&) { return *this; }
    virtual ~GuardedDelegate() = default;

    std::weak_ptr<const void> lifetimeToken() const { return token_; }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>('\0');
};

template <class D>
class WeakDelegate {
public:
    WeakDelegate() = default;
    WeakDelegate(D* d) { reset(d); }  // NOLINT: set like a plain pointer
    WeakDelegate& operator=(D* d)
    {
        reset(d);
        return *this;
    }
    void reset(D* d)
    {
        ptr_ = d;
        token_ = d ? d->lifetimeToken() : std::weak_ptr<const void>();
    }
    // The delegate, or null once it has been destroyed.
    D* get() const { return ptr_ && !token_.expired() ? ptr_ : nullptr; }
    D* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    D* ptr_ = nullptr;
    std::weak_ptr<const void> token_;
};
