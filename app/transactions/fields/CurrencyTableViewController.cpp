#include "app/transactions/fields/CurrencyTableViewController.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"

CurrencyTableViewController::CurrencyTableViewController()
{
    setCurrencies(displayedCurrencies());
}

std::shared_ptr<CustomPopoverController> CurrencyTableViewController::createPopoverWithCurrencyDelegate(CurrencyTableViewControllerDelegate* delegate)
{
    return CustomPopoverController::createPopoverFor(std::make_unique<CurrencyTableViewController>(), delegate);
}

QStringList CurrencyTableViewController::displayedCurrencies()
{
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    std::shared_ptr<AppSettings> settings = user ? user->appSettings() : nullptr;
    if (!settings)
        return {};
    QStringList codes = settings->currenciesToDisplayArray();
    const QString def = settings->defaultCurrency();
    if (!def.isEmpty()) {
        codes.removeAll(def);
        codes.prepend(def);
    }
    return codes;
}

CurrencyTableViewControllerDelegate* CurrencyTableViewController::delegate() const
{
    if (delegateIsObject_ && !delegateObject_)
        return nullptr;
    return delegate_;
}

void CurrencyTableViewController::setDelegate(CurrencyTableViewControllerDelegate* d)
{
    delegate_ = d;
    delegateObject_ = dynamic_cast<QObject*>(d);
    delegateIsObject_ = delegateObject_ != nullptr;
}

void CurrencyTableViewController::setCurrencies(const QStringList& codes)
{
    codes_ = codes;
    QStringList titles;
    for (const QString& code : codes_) {
        CurrencyPtr c = CurrenciesHelper::sharedCurrenciesHelper()->getCurrencyForCurrencyCode(code);
        titles << (c && !c->desc().isEmpty() ? code + QStringLiteral("  \u2014  ") + c->desc() : code);
    }
    setChoices(titles);
}

void CurrencyTableViewController::setCurrentCurrency(const QString& code)
{
    setCurrentChoice(codes_.indexOf(code));
}

void CurrencyTableViewController::choiceDidPick(long index)
{
    if (CurrencyTableViewControllerDelegate* d = delegate())
        d->currencyDidSelected(codes_.at(index));
}
