#pragma once
// What the web engine needs before the application object exists: a shared
// OpenGL context for its widgets, no remote debugging port. Both the program
// and the test runner call prepareWebEngine() first thing in main().
//
// The engine's sandbox stays on in the program. The engine refuses to start a
// sandboxed renderer as root, so the test runner (which CI runs as root in a
// container) passes allowUnsandboxedAsRoot, and the program, started as
// root, calls runUnsandboxedAsRoot once the user agreed; both have effect as
// root only, and only before the first web view.
namespace platform::web {

struct WebEngineSetup {
    bool allowUnsandboxedAsRoot = false;
};

void prepareWebEngine(const WebEngineSetup& setup = {});
// As root, the engine runs its pages without the sandbox, the one way it
// runs as root at all. Nothing otherwise.
void runUnsandboxedAsRoot();

// True once prepareWebEngine switched the sandbox off for this process.
bool isSandboxDisabled();

} // namespace platform::web
