#pragma once
// The start's order around its first painted window.
//
// launchAfterFirstPaint: the launch (the book's open, the screens' build)
// runs on the turn after the main window's frame was painted, so that a
// person sees the window before the book opens; with no frame, or a frame
// that is not painted within a short wait (a window the desktop keeps
// hidden), on the next turn.
//
// WritesHeldUntilFirstPaint: what the launch writes before its first window
// reaches the disk right after that window was painted: the store's commits
// (a new book, repairs) without a disk flush each, then one sync of its log;
// the settings (repairs' flags, the window's frame, switches) in one write
// rather than one flush a key. A frame painted before the launch started
// ends nothing, since the launch's writes are still to come. The store goes
// first, so that no flag that records a repair reaches the disk before the
// repair. The user's first key or click ends the hold at once, before it is
// handled, so nothing the user does is written without the flushes.
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PersistentStore.h"

#include <QObject>
#include <functional>
#include <optional>

class QWidget;

namespace shell {

void launchAfterFirstPaint(QWidget* frame, std::function<void()> launch);

class WritesHeldUntilFirstPaint : public QObject {
public:
    WritesHeldUntilFirstPaint();
    ~WritesHeldUntilFirstPaint() override;

    // From now on a window's paint ends the hold: the launch starts.
    void launchStarts() { m_launched = true; }
    bool holds() const { return m_settings.has_value(); }

    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void release();

    std::optional<PersistentStore::UnsyncedCommits> m_commits;
    std::optional<UserDefaults::HeldWrites> m_settings;
    bool m_launched = false;
    bool m_releasing = false;
};

} // namespace shell
