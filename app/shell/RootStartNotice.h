#pragma once
// Started as root. The web engine that draws the charts and shows the banks'
// pages refuses to start its sandboxed page processes as root (and the
// process then ends with it). Before anything opens, the user is told and
// chooses: quit (and start the program as their own user, the sandbox on),
// or go on with the pages run the one way the engine allows for root,
// without its sandbox. Unattended runs as root (the test and benchmark
// runners in containers) say so in advance with the environment variable
// TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX=1 and get no alert. Main thread, after
// the application object exists and before the first web view.
namespace RootStartNotice {

// Whether the process runs with the effective user id 0.
bool runsAsRoot();
// As root: the alert, then the engine set up for the answer. Answers whether
// the program goes on; not as root, true at once.
bool confirmStart(bool asRoot = runsAsRoot());

} // namespace RootStartNotice
