/*
 * Lists the selectable icon names in index order and turns a name into its picture, drawing a
 * substitute tile when no image loads.
 */
#include "app/accounts/wizard/AccountWizardPickers.h"

#include "platform/ui/Controls.h"

#include <QPainter>

QStringList accountIconNames()
{
    QStringList names;
    for (int i = 0; i < CategoriesIconsController::kIconCount; ++i)
        names << CategoriesIconsController::iconName(i);
    return names;
}

QImage accountIconImage(const QString& name)
{
    if (name.isEmpty())
        return QImage();
    QImage image = platform::ui::imageNamed(name);
    if (!image.isNull())
        return image;
    // A tile in a colour of the name, with its number.
    image = QImage(26, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const uint h = qHash(name);
    // The remainder is taken while unsigned, so the hue stays within 0 to 359: hash 725 gives 5.
    p.setBrush(QColor::fromHsv(int(h % 360), 120, 200));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 24, 24), 5, 5);
    p.setPen(Qt::white);
    // A name ending in "12" shows 12; a one-character name shows whole.
    p.drawText(QRectF(0, 0, 26, 26), Qt::AlignCenter, name.right(2));
    return image;
}
