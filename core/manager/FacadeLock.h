#pragma once
// One of the facade's locks. The shared facade owns plain and recursive ones;
// a secondary facade (background report work) owns none, and every operation
// on its locks does nothing. Meets the standard Lockable requirements, so
// std::lock_guard and std::unique_lock work with it.
#include <mutex>
#include <variant>

class FacadeLock {
public:
    enum class Kind { None, Plain, Recursive };

    explicit FacadeLock(Kind kind = Kind::None)
    {
        if (kind == Kind::Plain)
            m_mutex.emplace<std::mutex>();
        else if (kind == Kind::Recursive)
            m_mutex.emplace<std::recursive_mutex>();
    }
    FacadeLock(const FacadeLock&) = delete;
    FacadeLock& operator=(const FacadeLock&) = delete;

    Kind kind() const
    {
        switch (m_mutex.index()) {
        case 1: return Kind::Plain;
        case 2: return Kind::Recursive;
        default: return Kind::None;
        }
    }

    void lock()
    {
        if (auto* m = std::get_if<std::mutex>(&m_mutex)) m->lock();
        else if (auto* r = std::get_if<std::recursive_mutex>(&m_mutex)) r->lock();
    }
    void unlock()
    {
        if (auto* m = std::get_if<std::mutex>(&m_mutex)) m->unlock();
        else if (auto* r = std::get_if<std::recursive_mutex>(&m_mutex)) r->unlock();
    }
    bool try_lock()
    {
        if (auto* m = std::get_if<std::mutex>(&m_mutex)) return m->try_lock();
        if (auto* r = std::get_if<std::recursive_mutex>(&m_mutex)) return r->try_lock();
        return true;
    }
    bool tryLock() { return try_lock(); }

private:
    std::variant<std::monostate, std::mutex, std::recursive_mutex> m_mutex;
};
