#pragma once
// A small stand-in the account form uses until the shared icon grid exists:
// the account icons (the bundled category icons, with a drawn tile for any
// icon whose picture is missing).
#include <QImage>
#include <QStringList>

QStringList accountIconNames();
// The picture of an icon name; a plain tile for a name without a picture, none for an empty name.
QImage accountIconImage(const QString& name);

#include "app/toolkit/TLViewController.h"

#include <functional>

class CategoriesIconsControllerDelegate {
public:
    virtual ~CategoriesIconsControllerDelegate() = default;
    virtual void categoryIconDidSelected(const QString& name) = 0;
};

// The icon grid: the icons in rows of six, each a button (Tab and Space
// reach them from the keyboard); a pick names the icon to the delegate.
class CategoriesIconsController : public TLViewController {
    Q_OBJECT
public:
    static constexpr int kColumns = 6;
    static constexpr double kCell = 44;
    CategoriesIconsController();
    void setDelegate(CategoriesIconsControllerDelegate* d) { delegate_ = d; }
    // Picks the icon as a click on it does.
    void pick(const QString& name);
    long iconCount() const { return long(names_.size()); }

protected:
    View* buildView() override;

private:
    CategoriesIconsControllerDelegate* delegate_ = nullptr;
    QStringList names_;
};
