#include "app/accounts/wizard/AccountWizardPickers.h"

#include "platform/ui/Controls.h"

#include <QPainter>

QStringList accountIconNames()
{
    QStringList names;
    for (int i = 1; i <= 24; ++i)
        names << QStringLiteral("tl2_category_icon_%1").arg(i, 3, 10, QLatin1Char('0'));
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
    p.setBrush(QColor::fromHsv(int(h % 360), 120, 200));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 24, 24), 5, 5);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 26, 26), Qt::AlignCenter, name.right(2));
    return image;
}

#include "app/toolkit/BaseViews.h"

CategoriesIconsController::CategoriesIconsController() : TLViewController(QStringLiteral("CategoriesIconsController")), names_(accountIconNames()) {}

View* CategoriesIconsController::buildView()
{
    const int rows = int((names_.size() + kColumns - 1) / kColumns);
    auto* root = new TLView(Rect(0, 0, kColumns * kCell + 8, rows * kCell + 8));
    for (int i = 0; i < names_.size(); ++i) {
        const int r = i / kColumns, c = i % kColumns;
        auto* b = new platform::ui::Button(Rect(4 + c * kCell + 4, root->height() - 4 - (r + 1) * kCell + 4, kCell - 8, kCell - 8));
        b->setImage(accountIconImage(names_.at(i)));
        const QString name = names_.at(i);
        b->setHandler([this, name](platform::ui::Control*) { pick(name); });
        root->addSubview(b);
    }
    return root;
}

void CategoriesIconsController::pick(const QString& name)
{
    if (delegate_)
        delegate_->categoryIconDidSelected(name);
}
