#include "app/settings/BaseSettingsViewController.h"

#include "app/toolkit/BaseViews.h"

QString BaseSettingsViewController::titleString() const
{
    return QStringLiteral("Tallora");
}

View* BaseSettingsViewController::buildView()
{
    auto* v = new TLView({0, 0, 640, 420});
    v->setFlipped(true);
    v->setBackgroundColor(Qt::white);
    return v;
}
