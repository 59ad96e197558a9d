#pragma once
// The button of a side-bar section: the section's icon and title on a
// stretched background, with a small badge that shows a number (exceeded
// budgets, scheduled transactions waiting). A right click opens the menu the
// side bar gives it. The scheduled screen's drop button derives from it.
#include "app/toolkit/TLImageButton.h"
#include "platform/ui/Menu.h"

#include <memory>

class SidebarButton : public TLImageButton {
    Q_OBJECT
public:
    explicit SidebarButton(const Rect& frame = {});

    // Places the icon and title in the cell and sets the background, as a
    // layout does once the button is built.
    void awakeFromNib();

    ImageView* budgeIconImageView() const { return budgeIconImageView_; }
    TextField* budgeLabel() const { return budgeLabel_; }
    // 0 hides the badge; otherwise it shows the number.
    void setBudgeNumber(int number);
    void showBudgeIconWithText(const QString& text);
    void showBudgeIcon();
    void hideBudgeIcon();
    bool isBudgeShown() const;
    void setBudgeCenterPos(Point p);

    // The button's state and the cell's highlighted look together.
    void setHighlighted(bool on);
    bool isCellHighlighted() const { return cellHighlighted_; }

    platform::ui::Menu* menu() const { return menu_.get(); }
    void setMenu(std::shared_ptr<platform::ui::Menu> menu) { menu_ = std::move(menu); }

    // The name of the background picture the cell draws (for the side bar's rules).
    QString backgroundImageName() const { return backgroundName_; }
    void setBackgroundImageNamed(const QString& name);

protected:
    void drawCell(const Rect& frame, platform::ui::DrawContext& ctx) override;
    bool rightMouseDown(const platform::ui::MouseEvent& e) override;

private:
    void commonInit();
    ImageView* budgeIconImageView_ = nullptr;
    TextField* budgeLabel_ = nullptr;
    std::shared_ptr<platform::ui::Menu> menu_;
    QString backgroundName_;
    bool cellHighlighted_ = false;
};
