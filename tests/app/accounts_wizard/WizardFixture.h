#pragma once
// The account wizard over a real store: a shared facade on fresh folders,
// forms and wizards made the way the program makes them, typing that runs
// the fields' own rules, and alerts answered by a recorder (with a chosen
// button) instead of a modal loop.
#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "app/accounts/wizard/CreateAccountWizardPage1ViewController.h"
#include "app/accounts/wizard/CreateAccountWizardViewController.h"
#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/DataAccessor.h"
#include "core/model/LoanAccount.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/TextView.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FloePopoverWindowController::setFadeDuration(0.01);
        AccountWizardAlerts::setPresenter([this](const AccountWizardAlert& a) {
            alerts << a.messageKey;
            if (a.answered)
                a.answered(answer);
        });
        facade = testsupport::startSharedFacade(QStringLiteral("wizard"));
        user = facade->getUser();
        ASSERT_NE(user, nullptr);
        // Amounts are typed left to right unless a test asks for the point-of-sale style.
        facade->enableUsePOSInputStyle(false);
        TalloraManager::addObserver(this, tallora_events::NewAccountCreated, [this](const Notification&) { ++newAccountEvents; });
    }
    void TearDown() override
    {
        TalloraManager::removeObserver(this);
        forms.clear();
        wizards.clear();
        testsupport::spinFor(10ms);
        testsupport::stopSharedFacade();
        AccountWizardAlerts::setPresenter(nullptr);
    }

    CreateAccountWizardPage1ViewController* form(AccountKind kind)
    {
        forms.push_back(CreateAccountWizardPage1ViewController::createWithAccountClass(kind));
        return forms.back().get();
    }
    CreateAccountWizardPage1ViewController* editForm(const std::shared_ptr<TLAccount>& account)
    {
        auto* f = form(*accountKindOfAccount(account));
        f->setIsEditMode(true);
        f->setAccountToEdit(account);
        return f;
    }
    CreateAccountWizardViewController* newWizard()
    {
        wizards.push_back(std::make_unique<CreateAccountWizardViewController>());
        wizards.back()->openAccountCreationSheetAction(nullptr);
        return wizards.back().get();
    }

    // Typing: the text as a keystroke leaves it, then the field's rules and observers.
    static void type(TLNumberField* f, const QString& text)
    {
        f->setStringValue(text);
        // An emptied field is left empty (the rules would write a zero into it).
        if (!text.isEmpty())
            f->textDidChange();
    }
    static void type(TextField* f, const QString& text) { f->setStringValue(text); }

    std::shared_ptr<TLCategory> category(const QString& name)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_010"), nullptr, 1);
    }
    std::shared_ptr<TLAccount> cash(const QString& name, double opening = 100)
    {
        return facade->createCashAccountForUser(user, name, QString(), opening, QStringLiteral("USD"), 1, -1, false, false, {}, true,
                                                QString(), {}, std::nullopt, false);
    }
    size_t accountCount() const { return user->accountsArray().size(); }
    // Objects of the entity in the store's context, saved or not.
    qint64 storedCount(const QString& entity) const
    {
        return facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(entity));
    }
    // Inserted and not yet saved objects of the entity.
    long unsavedCount(const QString& entity) const
    {
        long n = 0;
        for (const auto& o : facade->dataAccessor()->managedObjectContext()->insertedObjects())
            if (o && o->entity() && o->entity()->name() == entity)
                ++n;
        return n;
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    QStringList alerts;
    long answer = 0;
    int newAccountEvents = 0;
    std::vector<std::unique_ptr<CreateAccountWizardPage1ViewController>> forms;
    std::vector<std::unique_ptr<CreateAccountWizardViewController>> wizards;
};
