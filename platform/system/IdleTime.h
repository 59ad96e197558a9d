#pragma once
// How long the user has given no input. The PIN lock asks this once a second
// while the program is active. The program's own form counts the key, mouse,
// wheel, touch and tablet events that reach any of its windows; tests put in
// a source of their own.
#include <memory>

namespace platform {

class IdleTimeSource {
public:
    virtual ~IdleTimeSource() = default;
    virtual double idleSeconds() const = 0;
};

// The program's last input; made on first use (it counts from then) and
// shared. Needs the application object.
std::shared_ptr<IdleTimeSource> programIdleTimeSource();

} // namespace platform
