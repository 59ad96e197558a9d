#pragma once
// Popover panels drop Tab: their lists take the arrows, Return and Tab
// themselves. A popover whose content is a form of controls (buttons and a
// slider) lets Tab walk them instead; the panel carries that choice.
#include "platform/ui/Window.h"

#include <QVariant>
#include <QWidget>

inline void setPopoverTabWalksControls(platform::ui::Window* panel, bool on)
{
    if (panel && panel->widget())
        panel->widget()->setProperty("tlTabWalksControls", on);
}

inline bool popoverTabWalksControls(const platform::ui::Window* panel)
{
    return panel && panel->widget() && panel->widget()->property("tlTabWalksControls").toBool();
}
