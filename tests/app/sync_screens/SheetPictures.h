#pragma once
// Sheets as PNGs for a person to look at, when TALLORA_SCREENSHOT_DIR names a folder.
#include "platform/ui/View.h"

#include <QDir>
#include <QPixmap>
#include <QString>

inline void keepPicture(platform::ui::View* view, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (dir.isEmpty() || !view)
        return;
    QDir().mkpath(dir);
    view->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
