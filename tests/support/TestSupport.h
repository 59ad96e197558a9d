#pragma once
// Helpers shared by every test executable.
#include <QString>
#include <chrono>
#include <functional>
#include <ostream>

// Lets GoogleTest print texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace testsupport {

// Spins the Qt event loop until cond() holds or the timeout passes.
// Answers whether the condition held.
bool spinUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Spins the event loop for the given time.
void spinFor(std::chrono::milliseconds duration);

// The per-run home folder the test main set up (HOME and the XDG folders point inside it).
QString testHome();

// A fresh, empty folder inside the test home.
QString freshFolder(const QString& name);

} // namespace testsupport
