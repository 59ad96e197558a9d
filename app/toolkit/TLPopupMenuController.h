#pragma once
// Small pop-up menus built from entries (a label and a value each; the label
// "--SEPARATOR-MENU--" makes a separator, an entry without a value a disabled
// heading), popped up centred over a view with one entry ticked, handing the
// chosen entry back. ButtonsGroupPopupMenuController is the group-of-buttons
// choice (as a menu or as a column of buttons in a popover);
// ButtonsGroupPopupButton a pop-up button mapping its items to values.
#include "app/toolkit/TLPopoverController.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PopUpButton.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>

inline const QString kTLPopupMenuLabelKey = QStringLiteral("Label");
inline const QString kTLPopupMenuValueKey = QStringLiteral("Value");
inline const QString kMenuSeperatorLabelString = QStringLiteral("--SEPARATOR-MENU--");

class TLPopupMenuController : public QObject, public platform::ui::MenuDelegate, public platform::ui::Responder {
    Q_OBJECT
public:
    TLPopupMenuController();
    ~TLPopupMenuController() override;
    static std::unique_ptr<TLPopupMenuController> create() { return std::make_unique<TLPopupMenuController>(); }
    // One entry; an invalid value gives an entry with the label alone.
    static QVariantMap dictionaryWithLabel(const QString& label, const QVariant& value = {});

    platform::ui::Menu* popupMenu() const { return menu_.get(); }
    QList<QVariantMap> menuArray() const { return entries_; }
    void setMenuArray(const QList<QVariantMap>& entries);
    platform::ui::MenuItem* selectedMenuItem() const { return selected_; }
    long identifier() const { return identifier_; }
    void setIdentifier(long i) { identifier_ = i; }
    bool releaseOnMenuClose() const { return releaseOnClose_; }
    void setReleaseOnMenuClose(bool r) { releaseOnClose_ = r; }

    void menuItemDidSelect(platform::ui::MenuItem* item);
    // Subclasses act on the choice here.
    virtual void menuItemDidSelectWithDictionary(const QVariantMap& entry);
    void menuDidClose(platform::ui::Menu*) override {}

    // Pops the menu up over the view's middle; returns when it has closed.
    void showInView(View* view);
    void hide();
    void clearSelections();
    void selectValue(const QVariant& value, bool extendSelection);
    void enableValue(const QVariant& value, bool enabled);
    platform::ui::MenuItem* menuById(const QVariant& value);
    // A plain item with its own action; menus are built from entries or from these.
    platform::ui::MenuItem* addMenuItemTitle(const QString& title, const QString& action, Responder* target);
    bool worksWhenModal() const { return true; }

private:
    void ensureMenu();
    long entryIndexForValue(const QVariant& value) const;
    std::unique_ptr<platform::ui::Menu> menu_;
    QList<QVariantMap> entries_;
    platform::ui::MenuItem* selected_ = nullptr;
    long identifier_ = 0;
    bool releaseOnClose_ = true;
};

class ButtonsGroupPopupMenuController;

class ButtonsGroupPopupMenuControllerDelegate {
public:
    virtual ~ButtonsGroupPopupMenuControllerDelegate() = default;
    virtual void buttonsGroupControllerDidPressButton(ButtonsGroupPopupMenuController*, const QVariant& value, int buttonIndex) = 0;
};

class ButtonsGroupPopupMenuController : public TLPopupMenuController {
    Q_OBJECT
public:
    ButtonsGroupPopupMenuController(Size buttonsSize, const QStringList& titles, const QVariantList& values);

    static std::unique_ptr<ButtonsGroupPopupMenuController> createPopoverControllerWithDelegate(
        ButtonsGroupPopupMenuControllerDelegate* delegate, const QStringList& titles, const QVariantList& values);
    static std::unique_ptr<ButtonsGroupPopupMenuController> createPopoverControllerWithDelegate(
        ButtonsGroupPopupMenuControllerDelegate* delegate, Size buttonsSize, const QStringList& titles, const QVariantList& values);
    // The popover form: a column of buttons, the first title at the bottom.
    static std::unique_ptr<ButtonsGroupPopupMenuController> createTLPopoverControllerWithDelegate(
        ButtonsGroupPopupMenuControllerDelegate* delegate, Size buttonsSize, const QStringList& titles, const QVariantList& values);

    ButtonsGroupPopupMenuControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ButtonsGroupPopupMenuControllerDelegate* d) { delegate_ = d; }
    QVariant selectedValue() const { return selectedValue_; }
    void setSelectedValue(const QVariant& v);
    int selectedButtonIndex() const { return selectedButtonIndex_; }
    void disableValue(const QVariant& v) { enableValue(v, false); }
    std::shared_ptr<TLPopoverController> popover() const { return popover_; }
    std::vector<Button*> popoverButtons() const;

    void menuItemDidSelectWithDictionary(const QVariantMap& entry) override;
    void popoverButtonTap(Button* button);

private:
    ButtonsGroupPopupMenuControllerDelegate* delegate_ = nullptr;
    QVariant selectedValue_;
    int selectedButtonIndex_ = -1;
    std::shared_ptr<TLPopoverController> popover_;
    std::vector<QPointer<Button>> popoverButtons_;
};

class ButtonsGroupPopupButton;

class ButtonsGroupPopupButtonControllerDelegate {
public:
    virtual ~ButtonsGroupPopupButtonControllerDelegate() = default;
    virtual void buttonsGroupPopupButtonDidPressButton(ButtonsGroupPopupButton*, const QVariant& value, int buttonIndex) = 0;
};

class ButtonsGroupPopupButton : public platform::ui::PopUpButton {
    Q_OBJECT
public:
    explicit ButtonsGroupPopupButton(const Rect& frame = {}) : PopUpButton(frame) {}

    QVariantList values() const { return values_; }
    ButtonsGroupPopupButtonControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ButtonsGroupPopupButtonControllerDelegate* d) { delegate_ = d; }
    bool isForecastPopup() const { return forecast_; }

    void setTitles(const QStringList& titles, const QVariantList& values);
    // Six items, a separator, then the rest.
    void setTitlesForecast(const QStringList& titles, const QVariantList& values);
    void itemSelected(platform::ui::MenuItem* item);
    void setSelectedValue(const QVariant& value);
    QVariant selectedValue() const;

private:
    long valuePositionForMenuPosition(long menuPosition) const;
    QVariantList values_;
    ButtonsGroupPopupButtonControllerDelegate* delegate_ = nullptr;
    bool forecast_ = false;
};
