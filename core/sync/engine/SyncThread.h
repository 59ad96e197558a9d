#pragma once
// The sync thread of one user: a QThread whose cancellation is also the
// sync client's (so a blocked network call ends within half a second) and
// the facade's main-thread calls' (so a stopped thread makes no more).
#include "core/sync/client/SyncService.h"
#include "core/sync/engine/SyncEngine.h"

#include <QThread>
#include <memory>

class SyncEngine;
class User;

class SyncThread : public QThread {
public:
    enum class Mode { Cycles, OneCycle };

    SyncThread(SyncEngine& engine, std::shared_ptr<User> user, Mode mode);

    void cancel();
    bool isCancelled() const { return m_flag->load(); }
    const std::shared_ptr<User>& user() const { return m_user; }
    void forgetUser() { m_user.reset(); }
    Mode mode() const { return m_mode; }
    const SyncCancellation::Flag& flag() const { return m_flag; }
    // The outcome of a one-cycle thread, read once it has finished.
    SyncCycleResult result;

protected:
    void run() override;

private:
    SyncEngine& m_engine;
    std::shared_ptr<User> m_user;
    Mode m_mode;
    SyncCancellation::Flag m_flag;
};
