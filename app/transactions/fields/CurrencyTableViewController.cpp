/*
 * Offers currency codes as a choice list and reports the picked code to a delegate. The codes are
 * kept in the same order as the titles given to the base list, so a row index leads straight back
 * to its code. Each change of content ends in showCodes, which rebuilds both lists and the size.
 * An observer, held from construction to destruction, rebuilds the list when the displayed
 * currencies change, keeping the codes a caller added and the ticked one.
 */
#include "app/transactions/fields/CurrencyTableViewController.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"

#include <algorithm>

namespace {
QString localEntry() { return LSTR(QStringLiteral("LBL_CURRENCIES_LOCAL")); }
}

CurrencyTableViewController::CurrencyTableViewController()
{
    showCodes(displayedCurrencies());
    // The handler captures this object, and its address is also the key the destructor uses to
    // remove it; without that removal a later notification would call into a destroyed list.
    TalloraManager::addObserver(static_cast<const void*>(this), tallora_events::CurrencyDisplayListChanged,
                                [this](const Notification&) { onCurrencyDisplayListChanged(); });
}

CurrencyTableViewController::~CurrencyTableViewController()
{
    TalloraManager::removeObserver(this);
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
        // Removing before prepending avoids a duplicate and also adds a default missing from the
        // display list: USD, EUR, GBP with default EUR becomes EUR, USD, GBP.
        codes.removeAll(def);
        codes.prepend(def);
    }
    return codes;
}

CurrencyTableViewControllerDelegate* CurrencyTableViewController::delegate() const
{
    // A QObject delegate that has been destroyed reads as none; one of another kind is returned
    // unchecked and must outlive the list or be cleared.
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
    const QStringList shown = displayedCurrencies();
    extraCodes_.clear();
    // Codes outside the display list are noted so that a later rebuild, which starts from that
    // list, can put them back.
    for (const QString& code : codes)
        if (!shown.contains(code))
            extraCodes_ << code;
    showCodes(codes);
}

void CurrencyTableViewController::onCurrencyDisplayListChanged()
{
    // Read before showCodes replaces codes_, because the same index may then mean another
    // currency.
    const QString current = currentChoice() >= 0 && currentChoice() < codes_.size() ? codes_.at(currentChoice()) : QString();
    QStringList codes = displayedCurrencies();
    // Walking backwards while prepending keeps the callers' order: extras A, B are added as B,
    // then A, and end up as A, B at the top.
    for (auto it = extraCodes_.crbegin(); it != extraCodes_.crend(); ++it)
        if (!codes.contains(*it))
            codes.prepend(*it);
    showCodes(codes);
    // The tick is found again by code; if the code is gone, the tick is cleared.
    if (!current.isEmpty())
        setCurrentCurrency(current);
}

void CurrencyTableViewController::setNeedsLocalCurrency(bool on)
{
    needsLocalCurrency_ = on;
    // Rebuilds from the display list and the extra codes, which adds or drops the local entry and
    // keeps the tick where it can.
    onCurrencyDisplayListChanged();
}

void CurrencyTableViewController::showCodes(const QStringList& codes)
{
    codes_ = codes;
    // The local entry goes last in both codes_ and titles; choiceDidPick relies on that place.
    if (needsLocalCurrency_)
        codes_ << localEntry();
    QStringList titles;
    for (const QString& code : codes) {
        CurrencyPtr c = CurrenciesHelper::sharedCurrenciesHelper()->getCurrencyForCurrencyCode(code);
        // A code with a description shows both, such as "EUR  —  Euro"; without one the code
        // stands alone.
        titles << (c && !c->desc().isEmpty() ? code + QStringLiteral("  \u2014  ") + c->desc() : code);
    }
    if (needsLocalCurrency_)
        titles << localEntry();
    setChoices(titles);
    // 25 points a currency, one row at least, 375 at most; the local entry does not count.
    const Size s{300, std::clamp(25.0 * double(codes.size()), 25.0, 375.0) + 7};
    // Must follow setChoices, which sets its own size with the local entry counted: for 3 codes
    // and that entry it gives 106, and this replaces it with 82.
    setContentSizeForViewInPopover(s);
    if (isViewLoaded())
        view()->setFrameSize(s);
}

void CurrencyTableViewController::showCurrentCurrency(const QString& code)
{
    QStringList codes = currencies();
    if (!code.isEmpty() && !codes.contains(code))
        codes.prepend(code);
    // Going through setCurrencies records a code outside the display list as an extra, so it
    // outlasts a change of that list.
    setCurrencies(codes);
    setCurrentCurrency(code);
}

void CurrencyTableViewController::setCurrentCurrency(const QString& code)
{
    // An unlisted code gives -1, which clears the tick and the keyboard row.
    setCurrentChoice(codes_.indexOf(code));
}

void CurrencyTableViewController::choiceDidPick(long index)
{
    // The local entry is known by its last place and is reported as an empty code. The index needs
    // no check, as pickRow has already tested it against the titles, which match codes_ in number.
    const bool local = needsLocalCurrency_ && index == codes_.size() - 1;
    if (CurrencyTableViewControllerDelegate* d = delegate())
        d->currencyDidSelected(local ? QString() : codes_.at(index));
}
