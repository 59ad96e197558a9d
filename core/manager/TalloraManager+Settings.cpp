// The user settings operations. Per-user values live on the user's
// AppSettings and travel with sync; the per-device values below live in the
// standard user defaults.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/Logging.h"
#include "core/foundation/PinVerifier.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/net/Reachability.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

using namespace tallora_events;

namespace {
// These strings are the keys under which values already sit on a device. If one is changed, the
// old value reads as absent: the attempts count goes back to its default and ipAddressString
// returns nothing.
const QString kAttemptsKey = QStringLiteral("PASSWORD_PROTECTION_ATTEMPTS_COUNT");
const QString kHttpsKey = QStringLiteral("isHttpsEnabled");
const QString kIpAddressKey = QStringLiteral("ipAddressString");
// Configuration setting holding the address of the IP-information endpoint.
const QString kIpInformationAddressSetting = QStringLiteral("IPInformationAddress");
// Serves both as the answer while no count is stored and as the value a reset writes, so a fresh
// device and a reset one agree.
constexpr int kDefaultAttempts = 10;
// In milliseconds, so 20 seconds. Without it a stalled transfer would keep the loop in getIP
// running.
constexpr int kIpRequestTimeoutMs = 20000;
} // namespace

// ---------------------------------------------------------------------------
// Wrong-PIN attempts (per device)

void TalloraManager::setWrongPasswordAttemptCountLeft(int count)
{
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setInteger(count, kAttemptsKey);
    defaults->synchronize();
}

// A stored 0 is a real answer, no attempts left, and must not be mistaken for a missing value.
// That is why the key is tested first instead of treating 0 as unset.
int TalloraManager::wrongPasswordAttemptCountLeft()
{
    auto defaults = UserDefaults::standardUserDefaults();
    if (!defaults->hasKey(kAttemptsKey))
        return kDefaultAttempts;
    return static_cast<int>(defaults->integerForKey(kAttemptsKey));
}

// Writes the full count instead of removing the key. Both setting and disabling the PIN call this
// before anything else, so the count is back at 10 even when the PIN change then fails.
void TalloraManager::resetWrongPasswordAttemptCountLeft()
{
    setWrongPasswordAttemptCountLeft(kDefaultAttempts);
}

// ---------------------------------------------------------------------------
// Currencies

QStringList TalloraManager::currenciesArray()
{
    return CurrenciesHelper::currenciesCodesArray();
}

// The currency of the device's current locale. USD stands in both when the locale gives no
// currency and when it gives one with an empty code, so the result is never empty.
QString TalloraManager::localizedDefaultCurrency()
{
    auto currency = CurrenciesHelper::currencyForLocale(Locale::currentLocaleIdentifier());
    if (currency && !currency->code().isEmpty())
        return currency->code();
    return QStringLiteral("USD");
}

// ---------------------------------------------------------------------------
// Network switch and IP address (class operations)

bool TalloraManager::isHttpsEnabled()
{
    // Every service address is reached over HTTPS, whatever is stored.
    return true;
}

// Only records the flag. isHttpsEnabled does not read it, so storing false does not change what
// that method answers.
void TalloraManager::boolForHttpsEnable(bool enabled)
{
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setBool(enabled, kHttpsKey);
    defaults->synchronize();
}

void TalloraManager::saveBoolValueForHttpOrHttps()
{
    boolForHttpsEnable(true);
}

// Fetches the configured address synchronously and returns the body as received, untrimmed and
// unparsed. A missing or malformed setting, a failed request and an empty body all give nullopt,
// and all but the empty body are logged. The result is not stored here; saveStringForIPAddress
// does that separately.
std::optional<QString> TalloraManager::getIP()
{
    const auto address = platform::configurationValue(kIpInformationAddressSetting);
    if (!address || address->trimmed().isEmpty()) {
        logMessage("General", LogLevel::Info, "IP information address is not configured.");
        return std::nullopt;
    }
    const QUrl url(address->trimmed());
    // The host test is needed beside isValid because a bare word parses as a valid relative URL
    // with only a path, and there would be no server to ask.
    if (!url.isValid() || url.host().isEmpty()) {
        logMessage("General", LogLevel::Info, "IP information address is not a valid address.");
        return std::nullopt;
    }

    // A network access manager of this thread, driven by a local loop, so the
    // call blocks only its own thread.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(kIpRequestTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The signal is connected before this test, and a reply that has already finished will not
    // emit it again, so entering the loop then would never end. User input is held back while the
    // loop runs, which keeps the user from starting other actions in the middle of this call;
    // timers and other events still run.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    std::optional<QString> result;
    // A reply without an HTTP status has an invalid attribute, which toInt turns into 0. The test
    // below accepts 0 for that reason, so success rests on the error code alone there. With a
    // status, 204 passes the range test while 304 does not.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && (status == 0 || (status >= 200 && status < 300))) {
        const QString text = QString::fromUtf8(reply->readAll());
        if (!text.isEmpty())
            result = text;
    } else {
        logMessage("General", LogLevel::Info, "IP information request failed: %@", reply->errorString());
    }
    // Deletion is left to the event loop, as Qt asks for replies. The manager is the reply's
    // parent and goes out of scope here, so the reply does not outlive this call in any case.
    reply->deleteLater();
    return result;
}

void TalloraManager::saveStringForIPAddress(const QString& address)
{
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setString(address, kIpAddressKey);
    defaults->synchronize();
}

// Tells an address that was never saved, nullopt, from one saved as an empty string, which comes
// back as an empty string.
std::optional<QString> TalloraManager::ipAddressString()
{
    auto defaults = UserDefaults::standardUserDefaults();
    if (!defaults->hasKey(kIpAddressKey))
        return std::nullopt;
    return defaults->stringForKey(kIpAddressKey);
}

// ---------------------------------------------------------------------------
// Values kept on the current user's AppSettings

std::shared_ptr<SyncObject> TalloraManager::getAppSettings()
{
    return facade_model::appSettingsOf(getUser());
}

// Shared path of the on/off settings. It returns true only when the value really changed; false
// covers both no settings and a value already equal to the one asked for, and then nothing is
// saved or posted. The extra event, if given, follows UserSettingsChanged and carries the same
// settings object.
bool TalloraManager::changeAppSettingsSwitch(const char* field, bool on, const QString& extraEvent)
{
    auto settings = getAppSettings();
    if (!settings || facade_model::field(settings, field).toBool() == on)
        return false;
    // Runs while the object still holds the old value, so it has to stay ahead of setField. The
    // other setters in this code that call it keep the same order.
    settings->saveObjectDataXML();
    facade_model::setField(settings, field, on);
    // Saved before the events go out, so observers of a switch run after the save.
    // changeAppSettingsNumber does it the other way round.
    saveData();
    postNotificationName(UserSettingsChanged, settings);
    if (!extraEvent.isEmpty())
        postNotificationName(extraEvent, settings);
    return true;
}

// Shared path of the integer settings. With changeTest an equal value ends the call early; without
// it the value is written and UserSettingsChanged is posted even if nothing differs. With
// saveAfterPost false this method does not save, and the new value stays in the object until some
// later saveData.
void TalloraManager::changeAppSettingsNumber(const char* field, int value, bool changeTest, bool saveAfterPost)
{
    auto settings = getAppSettings();
    if (!settings)
        return;
    if (changeTest && facade_model::field(settings, field).toInt() == value)
        return;
    settings->saveObjectDataXML();
    facade_model::setField(settings, field, value);
    postNotificationName(UserSettingsChanged, settings);
    if (saveAfterPost)
        saveData();
}

void TalloraManager::enableShowCurrencySymbol(bool on)
{
    changeAppSettingsSwitch("showCurrencySymbol", on, CurrencyShowSymbolChangedState);
}

void TalloraManager::enableShowMinusSignForNegative(bool on)
{
    changeAppSettingsSwitch("showMinusSignForNegative", on, CurrencyShowSymbolChangedState);
}

void TalloraManager::enableShowAccountBalanceRunning(bool on)
{
    changeAppSettingsSwitch("showRunningBalance", on, {});
}

void TalloraManager::enableGoupedNotications(bool on)
{
    changeAppSettingsSwitch("shouldCombineNotifications", on, {});
}

void TalloraManager::enableShowSeparateDepositWithdrawls(bool on)
{
    changeAppSettingsSwitch("shouldShowSeparateDepositWithdrawals", on, UserSettingsTransactionWithdrawDepositChanged);
}

void TalloraManager::enableUsePOSInputStyle(bool on)
{
    // The value lives in a sub-option of the amount form option, which the
    // settings entity keeps in step with the device-local copy.
    auto settings = std::dynamic_pointer_cast<AppSettings>(getAppSettings());
    // Goes through the typed accessors of AppSettings, not the field-by-name path of
    // changeAppSettingsSwitch, so an object that is not an AppSettings ends the call just as
    // missing settings do.
    if (!settings || settings->usePOSInputStyle().toBool() == on)
        return;
    settings->saveObjectDataXML();
    settings->setUsePOSInputStyle(on);
    saveData();
    postNotificationName(UserSettingsChanged, settings);
}

int TalloraManager::protectionTimeout()
{
    return facade_model::field(getAppSettings(), "protectionTimeout").toInt();
}

// The flags after the value are changeTest and saveAfterPost. This setter and the next one stay
// silent when the value is the same, and neither saves.
void TalloraManager::setProtectionTimeout(int v) { changeAppSettingsNumber("protectionTimeout", v, true, false); }
void TalloraManager::setBudgetLowWarningPercent(int v) { changeAppSettingsNumber("budgetLowWarningPercent", v, true, false); }
// The panel setters from here on skip the change test, so choosing the current mode or period
// again still posts UserSettingsChanged.
void TalloraManager::setScheduledTransactionPanel1TimePeriod(int v) { changeAppSettingsNumber("scheduledTransactionsPanel1TimePeriod", v, false, false); }
void TalloraManager::setScheduledTransactionPanel2TimePeriod(int v) { changeAppSettingsNumber("scheduledTransactionsPanel2TimePeriod", v, false, false); }
void TalloraManager::setBudgetTransactionPanel1Mode(int v) { changeAppSettingsNumber("budgetTransactionsPanel1Mode", v, false, false); }
void TalloraManager::setBudgetTransactionPanel2Mode(int v) { changeAppSettingsNumber("budgetTransactionsPanel2Mode", v, false, false); }
// The two investment panels are the only number settings that also save, after the event.
void TalloraManager::setInvestmentAccountPanel1Mode(int v) { changeAppSettingsNumber("investmentAccountPanel1Mode", v, false, true); }
void TalloraManager::setInvestmentAccountPanel2Mode(int v) { changeAppSettingsNumber("investmentAccountPanel2Mode", v, false, true); }

// ---------------------------------------------------------------------------
// PIN protection. Neither the old nor the new password is ever logged.

QString TalloraManager::storedProtectionPassword(const std::shared_ptr<User>& user)
{
    return facade_model::protectionVerifier(user);
}

// Works out the verifier to store and touches the user only if it differs from the stored one. An
// empty password leaves next empty, which removes the PIN. isSyncCommand does not alter the steps;
// it only travels as the value of the event, so observers can tell a synced change from a local
// one. Without a user the call still resets the attempts and saves.
bool TalloraManager::setUserProtectionPassword(const QString& password, bool isSyncCommand)
{
    resetWrongPasswordAttemptCountLeft();
    auto user = getUser();
    if (user) {
        const QString stored = storedProtectionPassword(user);
        // A verifier is stored as it comes. A plain PIN (typed here, or sent
        // by an older writer) becomes one; the same PIN keeps the stored
        // verifier, so a resend is no change.
        QString next;
        // Only the first four characters of a plain PIN count, in the comparison and in the
        // derivation alike: 123456 is treated as 1234. Both must cut at the same length, or
        // resending the same PIN would look like a new one.
        if (pin_verifier::isVerifier(password))
            next = password;
        else if (!password.isEmpty())
            next = pin_verifier::matches(password.left(4), stored) ? stored : pin_verifier::derive(password.left(4));
        // An empty result for a non-empty password means derivation failed. Going on would store
        // the empty verifier and so switch protection off.
        if (!password.isEmpty() && next.isEmpty()) {
            logMessage("General", LogLevel::Warning, "The PIN verifier could not be made; the PIN is unchanged");
            return false;
        }
        if (next != stored) {
            if (auto settings = facade_model::appSettingsOf(user))
                settings->saveObjectDataXML();
            facade_model::setProtectionVerifier(user, next);
            postNotificationName(UserProtectionPasswordChanged, ValueObject::make(isSyncCommand));
        }
    }
    return saveData();
}

bool TalloraManager::setUserProtectionPassword(const QString& password)
{
    return setUserProtectionPassword(password, false);
}

bool TalloraManager::disableUserProtectionPassword()
{
    resetWrongPasswordAttemptCountLeft();
    auto user = getUser();
    if (auto settings = facade_model::appSettingsOf(user))
        settings->saveObjectDataXML();
    // The event goes out only if a PIN was set; disabling twice posts it once. The save below runs
    // either way.
    if (user && !facade_model::field(user, "protectionPassword").toString().isEmpty()) {
        facade_model::setProtectionVerifier(user, QString());
        postNotificationName(UserProtectionPasswordChanged, ValueObject::make(false));
    }
    return saveData();
}

bool TalloraManager::setUserProtectionDeleteOnWrongReties(bool on)
{
    if (auto settings = getAppSettings()) {
        settings->saveObjectDataXML();
        facade_model::setField(settings, "isDeleteDataOn10PasswordRetries", on);
        postNotificationName(UserSettingsChanged, settings);
    }
    return saveData();
}

// ---------------------------------------------------------------------------
// Language

void TalloraManager::changeLanguageTo(const QString& language)
{
    auto settings = getAppSettings();
    if (!settings)
        return;
    const QString previous = facade_model::field(settings, "currentSelectedLanguage").toString();
    // Compared exactly, so a language code that differs only in case counts as a change.
    if (previous == language)
        return;
    settings->saveObjectDataXML();
    facade_model::setField(settings, "currentSelectedLanguage", language);
    m_syncLanguage = language;
    // Every user's settings follow the interface language.
    if (ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr)
        for (const auto& other : context->executeFetchRequest(FetchRequest(QStringLiteral("AppSettings"))))
            other->setValueForKey(QStringLiteral("currentSelectedLanguage"), language);
    QVariantMap info;
    // The key is left out when no language was chosen before, so observers must allow for its
    // absence.
    if (!previous.isEmpty())
        info.insert(tallora_events::PreviousLanguageKey, previous);
    postNotificationName(CurrentLanguageChanged, ValueObject::make(language), info);
    postNotificationName(UserSettingsChanged, settings);
    // Clears the marker that the locale was sent to the sync service, since what was sent belongs
    // to the previous language.
    TLDefaultsStorage::saveLocaleSendedToSyncService(false);
    saveData();
}

// ---------------------------------------------------------------------------
// Currencies

QStringList TalloraManager::currenciesToDisplayArray()
{
    auto settings = std::dynamic_pointer_cast<AppSettings>(getAppSettings());
    return settings ? settings->currenciesToDisplayArray() : QStringList();
}

// An empty string means that there are no settings to ask; no locale fallback is applied here,
// unlike in localizedDefaultCurrency.
QString TalloraManager::defaultCurrency()
{
    auto settings = std::dynamic_pointer_cast<AppSettings>(getAppSettings());
    return settings ? settings->defaultCurrency() : QString();
}

bool TalloraManager::showMinusSignForNegative()
{
    auto settings = std::dynamic_pointer_cast<AppSettings>(getAppSettings());
    return settings && settings->showMinusSignForNegative();
}

bool TalloraManager::showCurrencySymbol()
{
    auto settings = std::dynamic_pointer_cast<AppSettings>(getAppSettings());
    return settings && settings->showCurrencySymbol();
}

bool TalloraManager::isCurrencyInDisplayList(const QString& code)
{
    auto settings = std::dynamic_pointer_cast<AppSettings>(getAppSettings());
    return settings && settings->isCurrencyInDisplayList(code);
}

// The converter update, the event and the save do not depend on settings being present. The list
// is changed first, so observers of the event see it with the new code.
void TalloraManager::addCurrencyToDisplayList(const QString& code)
{
    if (auto settings = std::dynamic_pointer_cast<AppSettings>(getAppSettings()))
        settings->addCurrencyToDisplayList(code);
    CurrencyConverter::sharedCurrencyConverter()->updateCurrency(code);
    postNotificationName(CurrencyDisplayListChanged, ValueObject::make(code));
    saveData();
}

void TalloraManager::removeCurrencyFromDisplayList(const QString& code)
{
    if (auto settings = std::dynamic_pointer_cast<AppSettings>(getAppSettings()))
        settings->removeCurrencyFromDisplayList(code);
    CurrencyConverter::sharedCurrencyConverter()->removeCurrency(code);
    postNotificationName(CurrencyDisplayListChanged, ValueObject::make(code));
    saveData();
}

void TalloraManager::setLocalCurrency(const QString& code)
{
    auto settings = getAppSettings();
    if (!settings)
        return;
    // Case is ignored, so going from USD to usd is no change and posts nothing.
    if (facade_model::field(settings, "defaultCurrency").toString().compare(code, Qt::CaseInsensitive) == 0)
        return;
    facade_model::setField(settings, "defaultCurrency", code);
    postNotificationName(LocalCurrencyChanged, ValueObject::make(code));
    saveData();
}

// Tidies the display list only while there is no internet connection; online it returns at once.
// Offline, currencies that cannot be valued are dropped, then the default currency is put back if
// it is not in the list.
void TalloraManager::initCurrencies()
{
    auto* converter = CurrencyConverter::sharedCurrencyConverter();
    if (Reachability::isInternetAvailable())
        return;
    auto settings = getAppSettings();
    const QString defaultCurrency = facade_model::field(settings, "defaultCurrency").toString();
    // The loop walks a list returned by value, so removing codes from the settings inside it does
    // not disturb the walk. Each removal posts its own event and saves.
    for (const QString& code : currenciesToDisplayArray()) {
        const auto usd = converter->convertCurrencyToCurencyAmount(code, QStringLiteral("USD"), 1.0);
        // Only a conversion that yields exactly 0 removes a code: if 1.0 of it comes out as 0.0
        // USD, there is no usable rate. No result at all keeps the code, and the default currency
        // stays whatever its rate.
        if (usd && *usd == 0.0 && code != defaultCurrency)
            removeCurrencyFromDisplayList(code);
    }
    if (!defaultCurrency.isEmpty() && !isCurrencyInDisplayList(defaultCurrency))
        addCurrencyToDisplayList(defaultCurrency);
}

// ---------------------------------------------------------------------------
// Sorting and display modes

void TalloraManager::setTransactionSortField(const QString& field, bool ascending)
{
    TLDefaultsStorage::saveTransactionSortField(field, ascending);
    // The event has no object; the new order travels only in its info, under fieldName and isAsc.
    postNotificationName(TransactionSortingChanged, nullptr,
                         {{QStringLiteral("fieldName"), field}, {QStringLiteral("isAsc"), ascending}});
}

// Here the event precedes the save, while the budget counterpart below saves first. Both return
// early on a null object or an unchanged mode, so neither the save nor the event runs then.
void TalloraManager::setBalanceDisplayMode(int mode, const std::shared_ptr<SyncObject>& account)
{
    if (!account || facade_model::field(account, "balanceDisplayMode").toInt() == mode)
        return;
    account->saveObjectDataXML();
    facade_model::setField(account, "balanceDisplayMode", mode);
    postNotificationName(AccountInfoChanged, account);
    saveData();
}

void TalloraManager::setBalanceDisplayModeForBudget(int mode, const std::shared_ptr<SyncObject>& budget)
{
    if (!budget || facade_model::field(budget, "balanceDisplayMode").toInt() == mode)
        return;
    budget->saveObjectDataXML();
    facade_model::setField(budget, "balanceDisplayMode", mode);
    saveData();
    postNotificationName(BudgetChanged, budget);
}
