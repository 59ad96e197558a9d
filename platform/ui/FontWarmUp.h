#pragma once
// Reads the system's font list on a thread of its own while the start does
// other work. The first text a window measures waits for that list, which
// fontconfig builds from its configuration and caches (about 7 ms), and the
// window's first paint waited for it on the main thread. The list is shared
// by every thread, and reading it is thread-safe, so the main thread
// takes the list the worker made, or waits for the part still being read.
// The worker then looks up the interface font once (its file and fallbacks,
// which the font database keeps for every thread).
#include "platform/foundation/MainThread.h"

namespace platform::ui {

class FontWarmUp {
public:
    // Starts the worker; the application object must exist and outlive this.
    FontWarmUp();
    // Waits for the worker.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

private:
    platform::WorkerBeside m_worker;
};

} // namespace platform::ui
