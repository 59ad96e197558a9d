#pragma once
// What the web engine needs before the application object exists: a shared
// OpenGL context for its widgets, no remote debugging port. Both the program
// and the test runner call prepareWebEngine() first thing in main().
//
// The engine's sandbox stays on in the program. Chromium refuses to start a
// sandboxed renderer as root, so only the test runner (which CI runs as root
// in a container) may pass allowUnsandboxedAsRoot; it has effect as root only.
namespace platform::web {

struct WebEngineSetup {
    bool allowUnsandboxedAsRoot = false;
};

void prepareWebEngine(const WebEngineSetup& setup = {});

// True once prepareWebEngine switched the sandbox off for this process.
bool isSandboxDisabled();

} // namespace platform::web
