#pragma once
// Dimming of a window: a dark layer over its content fades in (0.3 s) and
// out (0.5 s). A fade started while the opposite one runs continues from the
// level reached, and the interrupted fade's completion runs at once.
#include "platform/ui/Window.h"

#include <functional>

using FadeCompletion = std::function<void(platform::ui::Window*)>;

void fadeIn(platform::ui::Window* window, FadeCompletion done = {});
void fadeOut(platform::ui::Window* window, FadeCompletion done = {});
// The dimming layer's current opacity (0 when none), for the interface and tests.
double fadeLevel(platform::ui::Window* window);
bool isFading(platform::ui::Window* window);
