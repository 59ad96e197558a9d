#pragma once
// How long the user has given no input. The PIN lock asks this once a second
// while the program is active, so no source may wait on anything.
//
// The desktop's own count is the one that matters: a user who works in
// another program's window, or scrolls one, is not idle. On X11 it comes from
// the screen-saver extension; elsewhere (Wayland) the desktop is asked over
// D-Bus, answers arriving while the loop runs: GNOME's idle monitor, then the
// freedesktop screen saver, then the login session's idle hint (idle from the
// moment the desktop marked the session idle, else not idle). With none of
// them the program counts the input that reaches its own windows. A desktop
// reading never exceeds the program's own count, since input to the program
// is input to the desktop. Tests put in a source of their own.
#include <QString>
#include <memory>

class QDBusConnection;

namespace platform {

class IdleTimeSource {
public:
    virtual ~IdleTimeSource() = default;
    virtual double idleSeconds() const = 0;
};

// The program's last input (key, mouse, wheel, touch and tablet events that
// reach any of its windows); made on first use (it counts from then) and
// shared. Needs the application object.
std::shared_ptr<IdleTimeSource> programIdleTimeSource();

// The desktop's idle time as above, made once and shared. Needs the
// application object; what it reads is chosen when it is made.
std::shared_ptr<IdleTimeSource> systemIdleTimeSource();

// The D-Bus services in their order on the given buses (the login manager is
// on the system bus), with `fallback` when none answers. Answers arrive on the
// main loop; until the first one, and after all refused, the fallback counts.
std::shared_ptr<IdleTimeSource> desktopIdleTimeSource(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                                      std::shared_ptr<IdleTimeSource> fallback);

// The X server's count through its screen-saver extension, for a program on
// X11 (the application's own display connection); null elsewhere, or when the
// program was built without the extension or the server lacks it. The
// extension's client sits in a module beside libTalloraPlatform.so,
// libTalloraX11Idle.so, loaded on the first call on X11: null too when it is
// absent or broken (one log line says which and why).
std::shared_ptr<IdleTimeSource> x11IdleTimeSource();
// Tests name another module; empty: the one beside the library.
void setX11IdleModulePathForTesting(const QString& path);

// The module's entry: the count on the display (an X11 Display*), with
// fallback when a reading fails; null when the server lacks the extension.
using MakeX11IdleTimeSource = IdleTimeSource* (*)(void* display, std::shared_ptr<IdleTimeSource> fallback);
inline constexpr const char* kMakeX11IdleTimeSourceSymbol = "tallora_make_x11_idle_time_source";

} // namespace platform
