// The account form's payment cards and online-bank link: the card form in
// place of the form, the PIN gate before a card is shown or changed, the
// card-expiry alert switch and the online-banking button.
#include "app/accounts/wizard/CreateAccountWizardPage1ViewController.h"

#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "app/accounts/wizard/CreateAccountWizardViewController.h"
#include "app/onlinebanking/SelectOnlineBankDataProviderVC.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/CreditCard.h"
#include "core/model/User.h"

using platform::ui::Button;

// Reads the card table's current list, so cards added in this form count before the account is
// saved. One card with an expiry date is enough; an empty list, or a table not built yet, gives
// false.
bool CreateAccountWizardPage1ViewController::isCreditCardsExpireDateAvailible() const
{
    if (!cards_)
        return false;
    for (const auto& card : cards_->creditCardsArray())
        if (card && card->expireDate())
            return true;
    return false;
}

// Only switching on is checked. With no dated card in the list there is nothing to warn about, so
// the switch goes back to Off and an alert gives the reason. Switching off passes straight
// through.
void CreateAccountWizardPage1ViewController::tapExpireCreditCardAlert()
{
    if (cardExpireSwitch_->state() != Button::On || isCreditCardsExpireDateAvailible())
        return;
    cardExpireSwitch_->setState(Button::Off);
    AccountWizardAlert alert;
    alert.messageKey = QStringLiteral("ALERT_CC_EXPIRE_DATES");
    alert.cancelKey = QStringLiteral("BTN_DISMISS");
    alert.window = view()->window();
    AccountWizardAlerts::show(alert);
}

void CreateAccountWizardPage1ViewController::tapAddCreditCardButton()
{
    if (!addCardButton_->isEnabled())
        return;
    showCreditCardCreateViewAnimated(true, nullptr);
    addCardButton_->setState(Button::Off);
}

// A null card opens the form for a new card, any other for editing that card. While cardForm_ is
// set, tapDone does nothing and processKeyPressing hands the keys over, so the pointer itself
// marks the form as being up.
void CreateAccountWizardPage1ViewController::showCreditCardCreateViewAnimated(bool, const std::shared_ptr<CreditCard>& card)
{
    if (!cardForm_)
        cardForm_ = CreateCreditCardViewController::createWithDelegate(this);
    cardForm_->setEditCreditCard(card);
    // Return belongs to the card form while it is up.
    doneButton_->setKeyEquivalent(QString());
    View* cardView = cardForm_->view();
    cardView->removeFromSuperview();
    View* root = view();
    // Centres the form in the root view: with a root 760 wide and a form 400 wide, x is (760 -
    // 400) / 2 = 180.
    cardView->setFrame(Rect((root->width() - cardView->width()) / 2, (root->height() - cardView->height()) / 2, cardView->width(),
                            cardView->height()));
    mainView_->setHidden(true);
    root->addSubview(cardView);
    if (platform::ui::Window* w = root->window())
        w->makeFirstResponder(cardForm_->numberTextField());
}

// Undoes what showCreditCardCreateViewAnimated changed: Done gets Return back and the main view
// shows again. It may be called with no form up, and then just restores those.
void CreateAccountWizardPage1ViewController::hideCreditCardCreateViewAnimated(bool)
{
    doneButton_->setEnabled(true);
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    mainView_->setHidden(false);
    // release() empties cardForm_ at once, so Done and the keys work again straight away, while
    // the object itself lives on until the event loop deletes it.
    if (cardForm_) {
        cardForm_->view()->setHidden(true);
        cardForm_->view()->removeFromSuperview();
        // The form may be in the middle of its own button's handler.
        cardForm_.release()->deleteLater();
    }
}

void CreateAccountWizardPage1ViewController::createCreditCardViewControllerDidCreateCreditCard(CreateCreditCardViewController*,
                                                                                              const std::shared_ptr<CreditCard>& card)
{
    hideCreditCardCreateViewAnimated(true);
    if (!card)
        return;
    // Remembered until the account is saved, so that discardPendingWork can delete the card if the
    // form is given up.
    sessionCards_.push_back(card);
    cards_->addCreditCard(card);
}

void CreateAccountWizardPage1ViewController::createCreditCardViewControllerDidEditCreditCard(CreateCreditCardViewController*,
                                                                                            const std::shared_ptr<CreditCard>&)
{
    hideCreditCardCreateViewAnimated(true);
}

void CreateAccountWizardPage1ViewController::createCreditCardViewControllerWantCancel(CreateCreditCardViewController*)
{
    hideCreditCardCreateViewAnimated(true);
}

void CreateAccountWizardPage1ViewController::editCreditCard(const std::shared_ptr<CreditCard>& card)
{
    // A form that is already up is dropped first, so the card opens in a fresh form and not in one
    // holding another card's entries.
    if (cardForm_)
        hideCreditCardCreateViewAnimated(false);
    showCreditCardCreateViewAnimated(true, card);
}

void CreateAccountWizardPage1ViewController::viewCreditCard(const std::shared_ptr<CreditCard>& card)
{
    cards_->revealCard(card);
}

bool CreateAccountWizardPage1ViewController::userHasPin() const
{
    TalloraManager* m = TalloraManager::sharedManager();
    auto user = m ? m->getUser() : nullptr;
    return user && user->hasProtectionPassword();
}

// The slot is viewPin_ or editPin_, and it is the only record of what the PIN was asked for:
// passwordViewControllerDidAcceptPassword compares the sheet with editPin_ to choose between
// editing and showing.
void CreateAccountWizardPage1ViewController::showPin(std::unique_ptr<PasswordViewController>& slot, const std::shared_ptr<CreditCard>& card,
                                                     bool)
{
    // A sheet stays in its slot, hidden, after it was answered. It is replaced here and deleted
    // later through the event loop, as one of its handlers may still be running.
    if (slot)
        slot.release()->deleteLater();
    slot = std::make_unique<PasswordViewController>();
    slot->setDelegate(this);
    slot->lblTitle()->setStringValue(LSTR(QStringLiteral("MENU_TITLE_PIN_PROTECTION")));
    slot->card = card;
    View* sheet = slot->view();
    View* root = view();
    sheet->setFrame(Rect((root->width() - sheet->width()) / 2, (root->height() - sheet->height()) / 2, sheet->width(), sheet->height()));
    mainView_->setHidden(true);
    root->addSubview(sheet);
    if (platform::ui::Window* w = root->window())
        w->makeFirstResponder(sheet);
}

void CreateAccountWizardPage1ViewController::creditCardsTableViewControllerWantViewCreditCard(CreditCardsTableViewController*,
                                                                                             const std::shared_ptr<CreditCard>& card)
{
    if (userHasPin())
        showPin(viewPin_, card, false);
    else
        viewCreditCard(card);
}

void CreateAccountWizardPage1ViewController::creditCardsTableViewControllerWantEditCreditCard(CreditCardsTableViewController*,
                                                                                             const std::shared_ptr<CreditCard>& card)
{
    if (userHasPin())
        showPin(editPin_, card, true);
    else
        editCreditCard(card);
}

void CreateAccountWizardPage1ViewController::creditCardsTableViewControllerWantDeleteCreditCard(CreditCardsTableViewController*,
                                                                                               const std::shared_ptr<CreditCard>& card)
{
    if (!card)
        return;
    // Taken off the session list before the deletion, so that discardPendingWork does not delete
    // the card a second time. The card goes now and does not wait for Done.
    sessionCards_.erase(std::remove(sessionCards_.begin(), sessionCards_.end(), card), sessionCards_.end());
    if (TalloraManager* m = TalloraManager::sharedManager())
        m->deleteCreditCard(card);
}

void CreateAccountWizardPage1ViewController::passwordViewControllerDidAcceptPassword(PasswordViewController* sheet, const QString&)
{
    if (!sheet)
        return;
    // Which slot the sheet sits in is settled here, because the later call no longer has the sheet
    // at hand.
    const bool forEdit = sheet == editPin_.get();
    std::shared_ptr<CreditCard> card = sheet->card;
    sheet->card.reset();
    sheet->view()->setHidden(true);
    sheet->view()->removeFromSuperview();
    mainView_->setHidden(false);
    QPointer<CreateAccountWizardPage1ViewController> self(this);
    // The card form or the revealed card comes up after the sheet's own handler has returned. The
    // form may be closed in between, hence the guarded pointer; the card is held by the lambda.
    TLDelayedPerform::perform(0, [self, card, forEdit] {
        if (!self || !card)
            return;
        if (forEdit)
            self->editCreditCard(card);
        else
            self->viewCreditCard(card);
    });
}

void CreateAccountWizardPage1ViewController::passwordViewControllerDidCanceled(PasswordViewController* sheet)
{
    if (!sheet)
        return;
    sheet->card.reset();
    sheet->view()->setHidden(true);
    sheet->view()->removeFromSuperview();
    mainView_->setHidden(false);
}

// Cleans up when the form is given up: cards made during this session that belong to no account
// are deleted. createAccount clears the list on success and editAccount after an edit, so cards of
// a saved account are not touched here.
void CreateAccountWizardPage1ViewController::discardPendingWork()
{
    closePopover();
    TalloraManager* m = TalloraManager::sharedManager();
    for (const auto& card : sessionCards_)
        if (m && card && !card->isDeleted() && !card->account())
            m->deleteCreditCard(card);
    sessionCards_.clear();
}

void CreateAccountWizardPage1ViewController::tapConnectOnlineAccount()
{
    auto* nav = qobject_cast<TLNavigationController*>(navigationController());
    if (!nav)
        return;
    // An investment account is offered investment banks only, any other
    // account every other bank.
    const bool investment = std::dynamic_pointer_cast<InvestmentAccount>(accountToEdit()) != nullptr;
    // The two flags are opposites: an investment account passes (false, true), any other one
    // (true, false).
    onlinePage_ = SelectOnlineBankDataProviderVC::createWithNavController(nav, !investment, investment);
    // The bank page reports to the form's own delegate, not to the form.
    onlinePage_->setDelegate(delegate());
    onlinePage_->setAccountToConnect(accountToEdit());
    onlinePage_->view()->setFrame(nav->view()->bounds());
    nav->pushViewController(onlinePage_.get(), true);
}

void CreateAccountWizardPage1ViewController::tapDisconnectOnlineAccount()
{
    // Taken before the edit ends, so that the account is still at hand for the question.
    std::shared_ptr<TLAccount> account = accountToEdit();
    // Nothing typed into the form is kept: the edit ends first.
    tapCancelEdit();
    if (!account)
        return;
    AccountWizardAlert alert;
    alert.messageKey = QStringLiteral("ALERT_DISCONNECT_ONLINE_ACCOUNT");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.otherKeys = {QStringLiteral("LBL_DISCONNECT_AND_DELETE_ONLINE_TRANSACTIONS"), QStringLiteral("LBL_DISCONNECT")};
    // Answer 1 disconnects and deletes the online transactions, answer 2 just disconnects, and any
    // other leaves the account connected. The account is captured and the form is not, so the
    // answer still works once the form is gone.
    alert.answered = [account](long index) {
        if (index != 1 && index != 2)
            return;
        if (TalloraManager* m = TalloraManager::sharedManager())
            m->disconnectAccountFromOnlineBaniking(account, index == 1);
    };
    AccountWizardAlerts::show(alert);
}
