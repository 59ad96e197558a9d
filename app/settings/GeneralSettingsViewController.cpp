/*
 * Builds the General pane and keeps its switches and language button in step with the current
 * user's settings. A click on a switch is passed to TalloraManager, and the notifications about
 * users and settings lead back to configInterfaceOptions, which sets the switch states afresh.
 * buildView makes the controls untitled, then viewDidLoad gives them their texts and subscribes.
 * The open language popover and the raw pointer to its list are set together and cleared together.
 */
#include "app/settings/GeneralSettingsViewController.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"

#include <algorithm>

using namespace tallora_events;

GeneralSettingsViewController::GeneralSettingsViewController() = default;

GeneralSettingsViewController::~GeneralSettingsViewController()
{
    // The observers were added under this pointer and their lambdas capture it, so they have to go
    // before the object does.
    TalloraManager::removeObserver(this);
    // The popover has this object as its delegate, so an open one is dismissed while the delegate
    // still exists.
    if (languageSelectPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(languageSelectPopover_.get(), false);
}

std::unique_ptr<GeneralSettingsViewController> GeneralSettingsViewController::create()
{
    auto c = std::make_unique<GeneralSettingsViewController>();
    // Asking for the view builds it, so the controls exist before the caller gets the controller.
    c->view();
    return c;
}

QString GeneralSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("SETTINGS_TITLE_GENERAL"));
}

View* GeneralSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    // viewDidLoad reads this frame back as the pane's default size.
    v->setFrameSize({560, 330});
    // The switches differ only in y, which grows by 34 points: 30, 64, 98, 132.
    auto addSwitch = [v](double y) {
        auto* b = new Button({40, y, 480, 24}, Button::Type::Switch);
        b->setAutoresizingMask(View::WidthSizable);
        v->addSubview(b);
        return b;
    };
    showRunningBalanceSwitch_ = addSwitch(30);
    showMinusSignForNegativeSwitch_ = addSwitch(64);
    combineNotificationsSwitch_ = addSwitch(98);
    depositWithdraws_ = addSwitch(132);
    // One handler serves all four; valueChangedInView tells them apart by pointer.
    for (Button* b : {showRunningBalanceSwitch_, showMinusSignForNegativeSwitch_, combineNotificationsSwitch_, depositWithdraws_})
        b->setHandler([this](Control* c) { valueChangedInView(c); });
    lblMessage5_ = TextField::label(QString(), {40, 184, 230, 22});
    v->addSubview(lblMessage5_);
    btnLanguage_ = new Button({280, 180, 240, 28});
    btnLanguage_->setHandler([this](Control* c) { tapLanguage(c); });
    v->addSubview(btnLanguage_);
    lblMessage4_ = TextField::label(QString(), {40, 230, 480, 60});
    lblMessage4_->setLineBreakMode(0);
    lblMessage4_->setTextColor(QColor(110, 110, 115));
    lblMessage4_->setAutoresizingMask(View::WidthSizable);
    v->addSubview(lblMessage4_);
    return v;
}

void GeneralSettingsViewController::viewDidLoad()
{
    defaultSize_ = view()->frame().size;
    configInterfaceOptions();
    lblMessage5_->setStringValue(LSTR(QStringLiteral("LBL_USE_PROGRAM_IN_LANGUAGE")));
    lblMessage4_->setStringValue(LSTR(QStringLiteral("LBL_PIN_PROTECTION_ERASE")));
    showRunningBalanceSwitch_->setTitle(LSTR(QStringLiteral("LBL_SHOW_RUNNING_BALANCE")));
    showMinusSignForNegativeSwitch_->setTitle(LSTR(QStringLiteral("GENERAL_NEGATIVE_SHOW_MINUS_SIGN")));
    combineNotificationsSwitch_->setTitle(LSTR(QStringLiteral("LBL_APN_MODE")));
    depositWithdraws_->setTitle(LSTR(QStringLiteral("LBL_SETTINGS_DEPOSIT_WITHDRAWLS")));
    btnLanguage_->setTitle(LanguageSwitcherManager::sharedManager()->getCurrentLanguage());
    TalloraManager::addObserver(static_cast<const void*>(this), CurrentLanguageChanged, [this](const Notification&) { languageChanged(); });
    TalloraManager::addObserver(static_cast<const void*>(this), UserSwitched, [this](const Notification&) { configInterfaceOptions(); });
    TalloraManager::addObserver(static_cast<const void*>(this), UserSettingsChanged, [this](const Notification&) { configInterfaceOptions(); });
}

void GeneralSettingsViewController::configInterfaceOptions()
{
    auto user = TalloraManager::sharedManager()->getUser();
    auto settings = user ? user->appSettings() : nullptr;
    // With no user or no settings record the switches keep the state they had.
    if (!settings)
        return;
    showRunningBalanceSwitch_->setState(settings->showRunningBalance() ? Button::On : Button::Off);
    showMinusSignForNegativeSwitch_->setState(settings->showMinusSignForNegative() ? Button::On : Button::Off);
    combineNotificationsSwitch_->setState(settings->shouldCombineNotifications() ? Button::On : Button::Off);
    depositWithdraws_->setState(settings->shouldShowSeparateDepositWithdrawals() ? Button::On : Button::Off);
}

void GeneralSettingsViewController::valueChangedInView(Control* sender)
{
    // The cast gives null for a null sender or a control that is no Button, and the call then does
    // nothing.
    auto* b = qobject_cast<Button*>(sender);
    if (!b)
        return;
    // The state is taken as the wanted value, so the button must have flipped before its handler
    // runs.
    const bool on = b->state() == Button::On;
    TalloraManager* f = TalloraManager::sharedManager();
    if (b == showRunningBalanceSwitch_)
        f->enableShowAccountBalanceRunning(on);
    else if (b == showMinusSignForNegativeSwitch_)
        f->enableShowMinusSignForNegative(on);
    else if (b == combineNotificationsSwitch_)
        f->enableGoupedNotications(on);
    else if (b == depositWithdraws_)
        f->enableShowSeparateDepositWithdrawls(on);
}

void GeneralSettingsViewController::tapLanguage(View* sender)
{
    // The button is a toggle: a tap while the popover is held closes it and opens nothing.
    if (languageSelectPopover_) {
        PopoversManager::sharedPopoverManager()->dismissPopover(languageSelectPopover_.get(), true);
        languageSelectPopover_.reset();
        languageSelectController_ = nullptr;
        return;
    }
    languageSelectPopover_ = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    languageSelectPopover_->setDelegate(this);
    // Null if the popover's controller is of another class; the list is then not loaded.
    languageSelectController_ = qobject_cast<CustomPopoverCustomValues*>(languageSelectPopover_->controller());
    LanguageSwitcherManager* m = LanguageSwitcherManager::sharedManager();
    const QStringList titles = m->getCurrentLanguagesTitles();
    const QVariantList values = m->getCurrentLanguagesValues();
    // 25 points for each title less 3, up to 372: four titles give 97, fifteen give exactly 372,
    // and longer lists stay at that height.
    languageSelectPopover_->popoverWindow()->setContentSize({300, std::min(25.0 * double(titles.size()) - 3, 372.0)});
    PopoversManager::sharedPopoverManager()->presentPopover(languageSelectPopover_, sender, sender, TLPopoverArrowDirectionDown);
    if (languageSelectController_)
        languageSelectController_->loadCustomItems(titles, values);
}

void GeneralSettingsViewController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues*)
{
    LanguageSwitcherManager* m = LanguageSwitcherManager::sharedManager();
    // The value is a language index; one that can't be converted reads as 0.
    const int i = value.toInt();
    // A negative index or the language already in use changes nothing, but the popover still
    // closes.
    if (i >= 0 && i != m->getCurrentLanguageIndex()) {
        // The choice is stored first, because the title and the language code below are read back
        // from the manager.
        m->setLanguageInPreferences(i);
        btnLanguage_->setTitle(m->getCurrentLanguage());
        TalloraManager::sharedManager()->changeLanguageTo(m->getCurrentLanguageCode());
    }
    if (languageSelectPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(languageSelectPopover_.get(), true);
    // If the dismissal has already come back through popoverControllerDidDismissPopover, both are
    // empty and clearing them again has no effect.
    languageSelectPopover_.reset();
    languageSelectController_ = nullptr;
}

void GeneralSettingsViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // Only the popover held now counts, so a late notice about an earlier one can't drop its
    // successor.
    if (popover && popover == languageSelectPopover_.get()) {
        languageSelectPopover_.reset();
        languageSelectController_ = nullptr;
    }
}

void GeneralSettingsViewController::languageChanged()
{
    btnLanguage_->setTitle(LanguageSwitcherManager::sharedManager()->getCurrentLanguage());
}
