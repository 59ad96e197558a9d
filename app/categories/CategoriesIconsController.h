#pragma once
// The category icon grid: the 283 icons "tl2_category_icon_000" ... "_282" as
// toggle buttons in a scrolling grid, as many columns as the width holds (at
// least one). A click rings the icon and names it to the delegate; income
// categories see every icon filled green. The category form embeds the grid,
// the budget and account forms open it in a popover.
#include "app/toolkit/TLViewController.h"

#include <QPointer>
#include <memory>

class CustomPopoverController;
namespace platform::ui {
class Button;
class ScrollView;
}

class CategoriesIconsControllerDelegate {
public:
    virtual ~CategoriesIconsControllerDelegate() = default;
    virtual void categoryIconDidSelected(const QString& name) = 0;
};

class CategoriesIconsController : public TLViewController {
    Q_OBJECT
public:
    static constexpr int kIconCount = 283;
    static constexpr double kCell = 46;
    static constexpr double kIconSize = 26;
    static constexpr double kLeftMargin = 20;
    static constexpr double kTopMargin = 10;
    static constexpr int kColumns = 7;  // until the first layout for the real width

    CategoriesIconsController();
    ~CategoriesIconsController() override;
    static std::unique_ptr<CategoriesIconsController> create();
    // A popover of 320 x 400 around a new grid.
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(CategoriesIconsControllerDelegate* delegate);
    // "tl2_category_icon_%03i"; -1 for a name of another form.
    static QString iconName(int index);
    static int iconIndex(const QString& name);

    void setDelegate(CategoriesIconsControllerDelegate* d) { delegate_ = d; }
    CategoriesIconsControllerDelegate* delegate() const { return delegate_; }
    bool isShowingIncomeCategories() const { return income_; }
    // Takes effect at the next build (viewDidLoad), as the category form does.
    void setIsShowingIncomeCategories(bool income) { income_ = income; }

    // Builds the grid again from nothing: exactly one button per icon.
    void viewDidLoad() override;
    void setSelectedIconFileName(const QString& name);
    // The chosen icon's name; empty before a choice.
    QString selectedIconFileName() const;

    void tapIconButton(platform::ui::Button* button);
    // Picks the icon as a click on it does (the keyboard and tests).
    void pick(const QString& name);
    long iconCount() const;
    platform::ui::Button* iconButton(int index) const;
    platform::ui::ScrollView* scrollView() const { return scroll_; }
    // Places the buttons for the visible width; called on every size change.
    void layoutIcons();
    int columns() const { return columns_; }

    // The icon at 26 x 26 points; with a colour, filled with it.
    static QImage resizeMainImage(int index, const QColor& fill = {});
    // The icon with the selection ring over it.
    static QImage compose2Images(int index, const QColor& fill);
    static QColor incomeColour();

protected:
    View* buildView() override;

private:
    CategoriesIconsControllerDelegate* delegate_ = nullptr;
    platform::ui::ScrollView* scroll_ = nullptr;
    View* document_ = nullptr;
    QPointer<platform::ui::Button> selectedIconButton_;
    int selectedIndex_ = -1;
    bool income_ = false;
    int columns_ = kColumns;
};
