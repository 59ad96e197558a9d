#pragma once
// The pictures the side bar, the section bars and panels use by name: the bundle's
// picture when it ships one, else the same picture drawn here (badges,
// button backgrounds, the avatar ring, flags), at twice the point size so
// that it stays sharp on a 2x screen.
#include <QImage>
#include <QString>

QImage barImageNamed(const QString& name);
