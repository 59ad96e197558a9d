#pragma once
// A window's frame kept in the standard user defaults under an autosave name
// ("NSWindow Frame <name>", the four numbers x y width height): setting the
// name puts a frame saved under it back on the window, and every later move
// or resize is saved again. A saved frame too small to use is ignored.
#include <QString>

namespace platform::ui {

class Window;

void setFrameAutosaveName(Window* window, const QString& name);
QString frameAutosaveName(const Window* window);
QString frameAutosaveKey(const QString& name);

} // namespace platform::ui
