#pragma once
// How the shell reaches the preferences window without knowing it: the window
// registers an opener at start-up; until then the menu item and the side
// bar's button that open it stay disabled.
#include <functional>

namespace PreferencesOpener {
// The opener takes a pane number, or -1 for the pane shown last; the
// availability test tells whether a given pane can be shown.
void setOpener(std::function<void(int pane)> open, std::function<bool(int pane)> paneAvailable);
bool isAvailable();
bool isPaneAvailable(int pane);
// Answers whether the window was opened.
bool open(int pane = -1);

// The backup manager's two entries: at launch, before the book opens, and at
// quit, where it may make a backup first and then runs done (at once when it
// has nothing to do).
void setBackupHooks(std::function<void()> atLaunch, std::function<void(std::function<void()> done)> atQuit);
void startBackupManager();
void backupBeforeQuit(std::function<void()> done);
}
