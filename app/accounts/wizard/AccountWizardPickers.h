#pragma once
// The account icons: the category icons of the shared grid, with a drawn tile
// for an icon name whose picture is missing (a name from another device).
#include "app/categories/CategoriesIconsController.h"

#include <QImage>
#include <QStringList>

QStringList accountIconNames();
// The picture of an icon name; a plain tile for a name without a picture, none for an empty name.
QImage accountIconImage(const QString& name);

