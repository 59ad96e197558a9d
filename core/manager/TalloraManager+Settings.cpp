// The user settings operations. Per-user values live on the user's
// AppSettings and travel with sync; the per-device values below live in the
// standard user defaults.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/TalloraEvents.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

using namespace tallora_events;

namespace {
const QString kAttemptsKey = QStringLiteral("PASSWORD_PROTECTION_ATTEMPTS_COUNT");
const QString kHttpsKey = QStringLiteral("isHttpsEnabled");
const QString kIpAddressKey = QStringLiteral("ipAddressString");
// Configuration setting holding the address of the IP-information endpoint.
const QString kIpInformationAddressSetting = QStringLiteral("IPInformationAddress");
constexpr int kDefaultAttempts = 10;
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

int TalloraManager::wrongPasswordAttemptCountLeft()
{
    auto defaults = UserDefaults::standardUserDefaults();
    if (!defaults->hasKey(kAttemptsKey))
        return kDefaultAttempts;
    return static_cast<int>(defaults->integerForKey(kAttemptsKey));
}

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

std::optional<QString> TalloraManager::getIP()
{
    const auto address = platform::configurationValue(kIpInformationAddressSetting);
    if (!address || address->trimmed().isEmpty()) {
        logMessage("General", 2, "IP information address is not configured.");
        return std::nullopt;
    }
    const QUrl url(address->trimmed());
    if (!url.isValid() || url.host().isEmpty()) {
        logMessage("General", 2, "IP information address is not a valid address.");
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
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    std::optional<QString> result;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && (status == 0 || (status >= 200 && status < 300))) {
        const QString text = QString::fromUtf8(reply->readAll());
        if (!text.isEmpty())
            result = text;
    } else {
        logMessage("General", 2, "IP information request failed: %@", reply->errorString());
    }
    reply->deleteLater();
    return result;
}

void TalloraManager::saveStringForIPAddress(const QString& address)
{
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setString(address, kIpAddressKey);
    defaults->synchronize();
}

std::optional<QString> TalloraManager::ipAddressString()
{
    auto defaults = UserDefaults::standardUserDefaults();
    if (!defaults->hasKey(kIpAddressKey))
        return std::nullopt;
    return defaults->stringForKey(kIpAddressKey);
}
