/*
 * Declares the pane's controller, which is also the delegate of the language popover and of the
 * list inside it. The control pointers stay null until the view is built, while the popover
 * pointers are set only between opening and closing.
 */
#pragma once
// The General pane: four switches over the user's display settings (they live
// in the synchronised settings record and change only through the facade,
// which announces them so the lists redraw) and the interface language, picked
// from a list popover.
#include "app/settings/BaseSettingsViewController.h"
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/TLPopoverController.h"

#include <memory>

struct Notification;
class CustomPopoverController;

class GeneralSettingsViewController : public BaseSettingsViewController, public CustomPopoverCustomValuesDelegate,
                                      public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    GeneralSettingsViewController();
    ~GeneralSettingsViewController() override;
    static std::unique_ptr<GeneralSettingsViewController> create();

    QString titleString() const override;
    Size defaultSize() const override { return defaultSize_; }

    void configInterfaceOptions();
    void valueChangedInView(Control* sender);
    void tapLanguage(View* sender);
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    void languageChanged();

    // These accessors ask for the view first, which builds it, so they can be used on a controller
    // not yet displayed.
    Button* showRunningBalanceSwitch() { view(); return showRunningBalanceSwitch_; }
    Button* showMinusSignForNegativeSwitch() { view(); return showMinusSignForNegativeSwitch_; }
    Button* combineNotificationsSwitch() { view(); return combineNotificationsSwitch_; }
    Button* depositWithdraws() { view(); return depositWithdraws_; }
    Button* btnLanguage() { view(); return btnLanguage_; }
    // Both popover accessors return null while no language list is held.
    CustomPopoverController* languageSelectPopover() const { return languageSelectPopover_.get(); }
    CustomPopoverCustomValues* languageSelectController() const { return languageSelectController_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    Button *showRunningBalanceSwitch_ = nullptr, *showMinusSignForNegativeSwitch_ = nullptr, *combineNotificationsSwitch_ = nullptr,
           *depositWithdraws_ = nullptr, *btnLanguage_ = nullptr;
    TextField *lblMessage5_ = nullptr, *lblMessage4_ = nullptr;
    // Shared because the popover is also handed to PopoversManager when it is presented.
    std::shared_ptr<CustomPopoverController> languageSelectPopover_;
    // Points to the popover's own controller, so it must be cleared whenever
    // languageSelectPopover_ is released.
    CustomPopoverCustomValues* languageSelectController_ = nullptr;
    // Holds -1 by -1 until viewDidLoad copies the size of the built view.
    Size defaultSize_{-1, -1};
};
