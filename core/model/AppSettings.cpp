/*
 * Declares the stored shape of the user's settings and of the form option tree, and implements the
 * settings that need more than a plain attribute. The currencies to display are kept as one
 * comma-separated string, which is turned into a sorted list on reading and remembered until its
 * inputs change. Two Wi-Fi switches live in the user defaults instead of the entity. The sorting
 * setters store first and then tell listeners through the facade, and saveSettings announces the
 * change and then saves.
 */
#include "core/model/AppSettings.h"

#include "core/foundation/FacadeServices.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include <QCollator>
#include <algorithm>

namespace {

// The attribute names here are looked up as strings elsewhere, for instance by the slots "value",
// "page" and "position" and by valueForKey below, so a rename has to be made in both places. Each
// relation also names its inverse on the other entity.
void declareAppSettings(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("AppSettings"), QStringLiteral("SyncObject"), makeObject<AppSettings>())
        .attribute(QStringLiteral("defaultCurrency"), AttributeType::String)
        .attribute(QStringLiteral("currenciesToDisplay"), AttributeType::String)
        .attribute(QStringLiteral("currentSelectedLanguage"), AttributeType::String)
        .attribute(QStringLiteral("appMode"), AttributeType::Integer)
        .attribute(QStringLiteral("protectionTimeout"), AttributeType::Integer)
        .attribute(QStringLiteral("isDeleteDataOn10PasswordRetries"), AttributeType::Boolean)
        .attribute(QStringLiteral("clearTransactionOnCreation"), AttributeType::Boolean)
        .attribute(QStringLiteral("budgetLowWarningPercent"), AttributeType::Double)
        .attribute(QStringLiteral("showMinusSignForNegative"), AttributeType::Boolean)
        .attribute(QStringLiteral("showRunningBalance"), AttributeType::Boolean)
        .attribute(QStringLiteral("showCurrencySymbol"), AttributeType::Boolean)
        .attribute(QStringLiteral("shouldShowSeparateDepositWithdrawals"), AttributeType::Boolean)
        .attribute(QStringLiteral("isPushNotificationsEnabled"), AttributeType::Boolean)
        .attribute(QStringLiteral("shouldCombineNotifications"), AttributeType::Boolean)
        .attribute(QStringLiteral("scheduledTransactionsHistorySortAttr"), AttributeType::String)
        .attribute(QStringLiteral("scheduledTransactionsHistorySortAsc"), AttributeType::Boolean)
        .attribute(QStringLiteral("scheduledTransactionsPanel1TimePeriod"), AttributeType::Integer)
        .attribute(QStringLiteral("scheduledTransactionsPanel2TimePeriod"), AttributeType::Integer)
        .attribute(QStringLiteral("budgetTransactionsPanel1Mode"), AttributeType::Integer)
        .attribute(QStringLiteral("budgetTransactionsPanel2Mode"), AttributeType::Integer)
        .attribute(QStringLiteral("investmentAccountPanel1Mode"), AttributeType::Integer)
        .attribute(QStringLiteral("investmentAccountPanel2Mode"), AttributeType::Integer)
        .attribute(QStringLiteral("lastUsedSourceCurrency"), AttributeType::String)
        .attribute(QStringLiteral("lastUsedDestCurrency"), AttributeType::String)
        .attribute(QStringLiteral("themeNumber"), AttributeType::Integer)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("appSettings"))
        .toOne(QStringLiteral("selectedAccount"), QStringLiteral("Account"), QStringLiteral("reverseAppSettingsSelectedAccount"))
        .toOne(QStringLiteral("selectedBudget"), QStringLiteral("Budget"), QStringLiteral("reverseAppSettingsSelectedBudget"))
        .toMany(QStringLiteral("customFormOptions"), QStringLiteral("CustomFormsOption"), QStringLiteral("appSettings"), DeleteRule::Cascade);
    // The value is declared as a string although most options hold numbers, which is why
    // CustomFormsOption::value() parses it. Deletion cascades from the settings to the options and
    // from an option to its suboptions, so no part of the tree is left behind.
    m.addEntity(QStringLiteral("CustomFormsOption"), QStringLiteral("SyncObject"), makeObject<CustomFormsOption>())
        .attribute(QStringLiteral("optionName"), AttributeType::String)
        .attribute(QStringLiteral("localizedTitle"), AttributeType::String)
        .attribute(QStringLiteral("cellType"), AttributeType::Integer)
        .attribute(QStringLiteral("value"), AttributeType::String)
        .attribute(QStringLiteral("position"), AttributeType::Integer)
        .attribute(QStringLiteral("page"), AttributeType::Integer)
        .attribute(QStringLiteral("possibleValues"), AttributeType::StringList)
        .toOne(QStringLiteral("appSettings"), QStringLiteral("AppSettings"), QStringLiteral("customFormOptions"))
        .toOne(QStringLiteral("parent"), QStringLiteral("CustomFormsOption"), QStringLiteral("suboptions"))
        .toMany(QStringLiteral("suboptions"), QStringLiteral("CustomFormsOption"), QStringLiteral("parent"), DeleteRule::Cascade);
}

// Keys in the user defaults. Changing one would make a choice already stored under it look unset,
// and the default would be written again.
const QString kWiFiOnlyKey = QStringLiteral("syncReceiptsAndAttachmentsOnWiFiOnly");
const QString kUnsecuredWiFiKey = QStringLiteral("doNotSyncWhenUsingUnsecuredWiFiCheckBox");

} // namespace

TL_REGISTER_ENTITY(declareAppSettings)

QStringList AppSettings::currenciesToDisplayArray() const
{
    // Gives the default currency first and the rest sorted without regard to case: "USD,EUR,CHF"
    // with default "EUR" becomes EUR, CHF, USD. The default is added even if the string lacks it,
    // but an empty string gives an empty list.
    const QString text = currenciesToDisplay();
    const QString def = defaultCurrency();
    if (text.isEmpty())
        return {};
    {
        // The remembered list is valid for one pair of string and default currency. Comparing both
        // means the setters need not reset anything. The lock is not held while sorting.
        std::lock_guard<std::mutex> lock(m_memoMutex);
        if (m_memoValid && m_memoText == text && m_memoDefault == def)
            return m_memoArray;
    }
    QStringList parts = text.split(QLatin1Char(','));
    // Taken out before sorting so that the default appears once, at the front, when it is put back
    // below.
    parts.removeAll(def);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(parts.begin(), parts.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    if (!def.isEmpty())
        parts.prepend(def);
    // The list and the two inputs it was made from are replaced under one lock, so a reader cannot
    // match new inputs with an old list.
    std::lock_guard<std::mutex> lock(m_memoMutex);
    m_memoText = text;
    m_memoDefault = def;
    m_memoArray = parts;
    m_memoValid = true;
    return parts;
}

bool AppSettings::isCurrencyInDisplayList(const QString& code) const
{
    // Compares with case. The default currency counts as listed whenever the stored string is not
    // empty.
    return currenciesToDisplayArray().contains(code);
}

// Appends to the stored string without sorting, as the order is made on reading. A code already
// listed is not added again.
void AppSettings::addCurrencyToDisplayList(const QString& code)
{
    if (isCurrencyInDisplayList(code))
        return;
    const QString text = currenciesToDisplay();
    setCurrenciesToDisplay(text.isEmpty() ? code : QStringLiteral("%1,%2").arg(text, code));
}

// Rebuilds the string from the sorted list, so the stored order changes too. With default "EUR",
// removing "USD" from "USD,CHF" stores "EUR,CHF".
void AppSettings::removeCurrencyFromDisplayList(const QString& code)
{
    if (!isCurrencyInDisplayList(code))
        return;
    QString out;
    for (const QString& c : currenciesToDisplayArray())
        if (c != code)
            out += c + QLatin1Char(',');
    // Each kept code is followed by a comma, so the last one is cut off. If nothing was kept, an
    // empty string is stored.
    if (out.endsWith(QLatin1Char(',')))
        out.chop(1);
    setCurrenciesToDisplay(out);
}

bool AppSettings::syncReceiptsAndAttachmentsOnWiFiOnly() const
{
    auto d = UserDefaults::standardUserDefaults();
    // A missing key means the user has not chosen yet. The default, on, is then written, so even
    // this getter can change the user defaults.
    if (!d->hasKey(kWiFiOnlyKey)) {
        d->setBool(true, kWiFiOnlyKey);
        d->synchronize();
        return true;
    }
    return d->boolForKey(kWiFiOnlyKey);
}

void AppSettings::setSyncReceiptsAndAttachmentsOnWiFiOnly(bool on)
{
    auto d = UserDefaults::standardUserDefaults();
    d->setBool(on, kWiFiOnlyKey);
    d->synchronize();
}

bool AppSettings::doNotSyncWhenUsingUnsecuredWiFiCheckBox() const
{
    auto d = UserDefaults::standardUserDefaults();
    // The same first-read step, but with off as the default. This switch is written as the integer
    // 0 or 1 and read back as a bool.
    if (!d->hasKey(kUnsecuredWiFiKey)) {
        d->setInteger(0, kUnsecuredWiFiKey);
        d->synchronize();
        return false;
    }
    return d->boolForKey(kUnsecuredWiFiKey);
}

void AppSettings::setDoNotSyncWhenUsingUnsecuredWiFiCheckBox(bool on)
{
    auto d = UserDefaults::standardUserDefaults();
    d->setInteger(on ? 1 : 0, kUnsecuredWiFiKey);
    d->synchronize();
}

// Stores the field first, then posts the sorting as it now stands. Settings without a user are
// changed silently.
void AppSettings::setScheduledTransactionsHistorySortAttr(const QString& attr)
{
    storeScheduledTransactionsHistorySortAttr(attr);
    if (!user())
        return;
    QVariantMap info;
    if (!attr.isNull())
        info.insert(QStringLiteral("fieldName"), attr);
    // Read as a raw value because the direction may never have been set; isAsc is then left out of
    // the notification instead of being sent as false.
    const QVariant asc = valueForKey(QStringLiteral("scheduledTransactionsHistorySortAsc"));
    if (asc.isValid() && !asc.isNull())
        info.insert(QStringLiteral("isAsc"), asc);
    if (FacadeServices* f = FacadeServices::shared())
        f->postNotificationName(tallora_events::ScheduledTransactionSortingChanged, sharedAs<AppSettings>(), info);
}

// The counterpart for the direction: isAsc is sent each time, and fieldName only when one is
// stored.
void AppSettings::setScheduledTransactionsHistorySortAsc(bool asc)
{
    storeScheduledTransactionsHistorySortAsc(asc);
    if (!user())
        return;
    QVariantMap info;
    const QString attr = scheduledTransactionsHistorySortAttr();
    if (!attr.isEmpty())
        info.insert(QStringLiteral("fieldName"), attr);
    info.insert(QStringLiteral("isAsc"), asc);
    if (FacadeServices* f = FacadeServices::shared())
        f->postNotificationName(tallora_events::ScheduledTransactionSortingChanged, sharedAs<AppSettings>(), info);
}

// The notification is posted before saveData is called. Without a facade neither happens.
void AppSettings::saveSettings()
{
    if (FacadeServices* f = FacadeServices::shared()) {
        f->postNotificationName(tallora_events::UserSettingsChanged, sharedAs<AppSettings>());
        f->saveData();
    }
}
