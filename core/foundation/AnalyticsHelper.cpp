/*
 * Collects screen names and events and sends them as HTTP hits in periodic reports. Records wait
 * in memory until createAndSendReport moves them to the user defaults; sendReport then takes the
 * stored lists, posts one hit per entry from a background thread and returns to the main thread to
 * update the count of failed sends. That count goes out as an event of its own in a later report.
 * Sending needs beginPeriodicReportingWithAccount first and a network handler that is configured.
 */
#include "core/foundation/AnalyticsHelper.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLConnection.h"

#include <QLocale>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <cmath>
#include <thread>

// --- AnalyticsEvent --------------------------------------------------------

std::shared_ptr<AnalyticsEvent> AnalyticsEvent::analyticsEventWithDictionary(const QVariantMap& d)
{
    // Reads back what dictionaryRepresenation wrote. A missing category or action becomes an empty
    // text, while label and value stay unset when their key is absent; a value that is not a
    // number is left unset too.
    auto e = std::make_shared<AnalyticsEvent>();
    e->category = d.value(QStringLiteral("eventCategory")).toString();
    e->action = d.value(QStringLiteral("eventAction")).toString();
    if (d.contains(QStringLiteral("eventLabel")))
        e->label = d.value(QStringLiteral("eventLabel")).toString();
    if (d.contains(QStringLiteral("eventValue"))) {
        bool ok = false;
        const double v = d.value(QStringLiteral("eventValue")).toDouble(&ok);
        if (ok)
            e->value = v;
    }
    return e;
}

QVariantMap AnalyticsEvent::dictionaryRepresenation() const
{
    QVariantMap d;
    d.insert(QStringLiteral("eventCategory"), category);
    d.insert(QStringLiteral("eventAction"), action);
    if (label)
        d.insert(QStringLiteral("eventLabel"), *label);
    if (value)
        d.insert(QStringLiteral("eventValue"), *value);
    return d;
}

QString AnalyticsEvent::description() const
{
    return QStringLiteral("<AnalyticsEvent %1/%2>").arg(category, action);
}

// --- ProductionNetworkHandler ------------------------------------------------

namespace {

// One hit field: its name and its value escaped on its own, so that "&", "="
// or "+" inside a value stay part of it.
QByteArray field(const char* name, const QString& value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

QString decimalText(double v)
{
    // Whole numbers are written without a fraction: 3.0 gives 3. The limit of 1e15 keeps the cast
    // well inside long long. Other values get 15 significant digits, which hide binary rounding,
    // so 0.1 + 0.2 gives 0.3.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<long long>(v));
    return QString::number(v, 'g', 15);
}

} // namespace

// Answers an empty URL when the setting is missing or is not an http or https URL with a host;
// isConfigured and sendPayload rely on that. Trailing slashes go first, so the paths /ga and /ga//
// both end up as /ga/collect, and a query in the setting is dropped.
QUrl ProductionNetworkHandler::collectionURL()
{
    const QString base = platform::configurationValue(QStringLiteral("AnalyticsCollectionURL")).value_or(QString()).trimmed();
    if (base.isEmpty())
        return {};
    QUrl url(base);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {};
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/collect"));
    url.setQuery(QString());
    return url;
}

bool ProductionNetworkHandler::isConfigured() const
{
    return collectionURL().isValid() && !collectionURL().isEmpty();
}

QByteArray ProductionNetworkHandler::createEventPayload(const AnalyticsEvent& event, const QString& machineIdentifier,
                                                        const QString& accountIdentifier, const QString& appName, const QString&)
{
    QByteArrayList parts{"v=1", field("tid", accountIdentifier), field("cid", machineIdentifier), field("an", appName), "t=event",
                         field("ec", event.category), field("ea", event.action)};
    // An empty label is left out like a missing one, but a value of 0 is sent as ev=0.
    if (event.label && !event.label->isEmpty())
        parts << field("el", *event.label);
    if (event.value)
        parts << field("ev", decimalText(*event.value));
    return parts.join('&');
}

QByteArray ProductionNetworkHandler::createScreenViewPayload(const QString& screenName, const QString& machineIdentifier,
                                                             const QString& accountIdentifier, const QString& appName, const QString& appVersion)
{
    const QByteArrayList parts{"v=1", field("tid", accountIdentifier), field("cid", machineIdentifier), "t=appview",
                               field("an", appName), field("av", appVersion), field("cd", screenName)};
    return parts.join('&');
}

QString ProductionNetworkHandler::platformHeaderString() const
{
    // Dots in the version become underscores: ubuntu, 22.04, en and US end in "(X11; Linux ubuntu
    // 22_04; en-US)".
    QString product = QSysInfo::productType();
    QString version = QSysInfo::productVersion();
    version.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QLocale locale;
    const QString language = QLocale::languageToCode(locale.language());
    const QString region = QLocale::territoryToCode(locale.territory());
    return QStringLiteral("GoogleAnalytics/2.0 (X11; Linux %1 %2; %3-%4)").arg(product, version, language, region);
}

// Blocks until the reply or an error arrives, which is why sendReport calls it from a background
// thread. True means a 2xx status; a missing URL, a transport error and other statuses give false.
bool ProductionNetworkHandler::sendPayload(const QByteArray& payload)
{
    const QUrl url = collectionURL();
    if (url.isEmpty())
        return false;
    URLRequest request(url);
    request.setHTTPMethod("POST");
    request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "content-type");
    request.setValueForHTTPHeaderField(platformHeaderString().toUtf8(), "User-Agent");
    request.setHTTPShouldHandleCookies(false);
    request.setHTTPBody(payload);
    const URLResult result = URLConnection::sendSynchronousRequest(request);
    if (result.error) {
        logMessage("Analytics", LogLevel::Info, "Hit not sent: %@", result.error->message);
        return false;
    }
    const int status = result.response.statusCode;
    if (status < 200 || status > 299) {
        logMessage("Analytics", LogLevel::Info, "Hit refused with HTTP status %d", status);
        return false;
    }
    return true;
}

// --- AnalyticsHelper ---------------------------------------------------------

AnalyticsHelper& AnalyticsHelper::sharedInstance()
{
    // It is never deleted, so the this pointer held by the timer's callback and by a detached
    // sending thread stays valid.
    static AnalyticsHelper* instance = new AnalyticsHelper;  // lives as long as the process
    return *instance;
}

AnalyticsHelper::AnalyticsHelper()
    : m_networkHandler(std::make_shared<ProductionNetworkHandler>()), m_launchDate(Date::now())
{
}

AnalyticsHelper::~AnalyticsHelper() = default;

// The flag and the account have to be set before createAndSendReport, which returns at once while
// reporting is not allowed. Calling it here sends the first report without waiting for a timer
// interval. A second call replaces the account and restarts the timer.
void AnalyticsHelper::beginPeriodicReportingWithAccount(const QString& accountIdentifier, const QString& name, const QString& version)
{
    m_accountIdentifier = accountIdentifier;
    m_appName = name;
    m_appVersion = version;
    m_allowReporting = true;
    resetTimer();
    createAndSendReport();
}

void AnalyticsHelper::recordCachedEventWithCategory(const QString& category, const QString& action, const std::optional<QString>& label,
                                                    const std::optional<double>& value)
{
    // Kept in memory only, whether or not reporting has begun, until a report saves it.
    m_cachedEvents.push_back(std::make_shared<AnalyticsEvent>(category, action, label, value));
}

void AnalyticsHelper::recordScreenWithName(const QString& name)
{
    m_cachedScreens << name;
}

void AnalyticsHelper::createAndSendReport()
{
    if (!m_allowReporting)
        return;
    if (!m_networkHandler || !m_networkHandler->isConfigured()) {
        // Nowhere to send: keep nothing rather than let the stored lists grow.
        m_cachedScreens.clear();
        m_cachedEvents.clear();
        return;
    }
    // Both lists have to be stored first, because sendReport reads only the user defaults.
    saveCachedScreensToDisk();
    saveCachedEventsToDisk();
    sendReport();
}

void AnalyticsHelper::resetTimer()
{
    if (m_timer)
        m_timer->stop();
    m_timer = std::make_unique<QTimer>();
    // The interval is in seconds. The cap of 2000000 gives 2000000000 ms, which still fits a
    // 32-bit int, whose limit is 2147483647.
    m_timer->setInterval(static_cast<int>(std::min<unsigned>(m_sendInterval, 2000000u)) * 1000);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { createAndSendReport(); });
    m_timer->start();
}

// A report already under way still finishes, and stored entries stay for the next time reporting
// begins. With the flag off, a direct call of createAndSendReport does nothing.
void AnalyticsHelper::stopReporting()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
    m_allowReporting = false;
}

bool AnalyticsHelper::isTimerActive() const
{
    return m_timer && m_timer->isActive();
}

void AnalyticsHelper::saveCachedScreensToDisk()
{
    if (m_cachedScreens.isEmpty())
        return;
    auto defaults = UserDefaults::standardUserDefaults();
    // New screens go after those already stored, which remain when sendReport returned early
    // during a running report. The memory list is emptied afterwards, or the next save would store
    // the same screens again.
    QStringList stored = defaults->stringArrayForKey(kScreensKey);
    stored += m_cachedScreens;
    defaults->setObject(stored, kScreensKey);
    m_cachedScreens.clear();
}

void AnalyticsHelper::saveCachedEventsToDisk()
{
    if (m_cachedEvents.empty())
        return;
    auto defaults = UserDefaults::standardUserDefaults();
    QVariantList stored = defaults->arrayForKey(kEventsKey);
    for (const auto& e : m_cachedEvents)
        stored << e->dictionaryRepresenation();
    defaults->setObject(stored, kEventsKey);
    m_cachedEvents.clear();
}

QStringList AnalyticsHelper::recordedScreens() const
{
    return UserDefaults::standardUserDefaults()->stringArrayForKey(kScreensKey);
}

QVariantList AnalyticsHelper::recordedEventDictionaries() const
{
    return UserDefaults::standardUserDefaults()->arrayForKey(kEventsKey);
}

std::vector<AnalyticsEventPtr> AnalyticsHelper::recordedEvents() const
{
    std::vector<AnalyticsEventPtr> out;
    for (const QVariant& v : recordedEventDictionaries())
        out.push_back(AnalyticsEvent::analyticsEventWithDictionary(v.toMap()));
    return out;
}

void AnalyticsHelper::clearRecordedScreens()
{
    UserDefaults::standardUserDefaults()->removeObjectForKey(kScreensKey);
}

void AnalyticsHelper::clearRecordedEvents()
{
    UserDefaults::standardUserDefaults()->removeObjectForKey(kEventsKey);
}

quint64 AnalyticsHelper::getErrorCount() const
{
    const qint64 n = UserDefaults::standardUserDefaults()->integerForKey(kSendErrorsKey);
    return n > 0 ? static_cast<quint64>(n) : 0;
}

void AnalyticsHelper::recordSendError()
{
    recordSendErrorWithCount(1);
}

void AnalyticsHelper::recordSendErrorWithCount(quint64 count)
{
    UserDefaults::standardUserDefaults()->setInteger(static_cast<qint64>(getErrorCount() + count), kSendErrorsKey);
}

void AnalyticsHelper::clearErrors()
{
    UserDefaults::standardUserDefaults()->removeObjectForKey(kSendErrorsKey);
}

QString AnalyticsHelper::getUniqueMachineIdentifier()
{
    auto defaults = UserDefaults::standardUserDefaults();
    // Made once and then reused, so that reports carry the same identifier; if the stored one is
    // removed, the next call makes a new one.
    QString id = defaults->stringForKey(kMachineIdentifierKey);
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults->setString(id, kMachineIdentifierKey);
    }
    return id;
}

void AnalyticsHelper::sendReport()
{
    // Only one report runs at a time. Entries stored meanwhile stay in the defaults and go out
    // with a later report.
    if (m_reportInProgress)
        return;
    m_reportInProgress = true;

    const QStringList screens = recordedScreens();
    const std::vector<AnalyticsEventPtr> events = recordedEvents();
    const quint64 storedErrors = getErrorCount();
    const QString cid = getUniqueMachineIdentifier();
    // Taken before anything is sent: entries are never sent twice.
    UserDefaults::standardUserDefaults()->setValuesForKeys({{kScreensKey, QVariant()}, {kEventsKey, QVariant()}});

    // With nothing to send, the flag has to be reset here, since no thread starts that would do
    // it.
    if (screens.isEmpty() && events.empty() && storedErrors == 0) {
        m_reportInProgress = false;
        return;
    }

    // The thread gets its own copies, because the members may change while it sends; the
    // shared_ptr keeps the handler alive until it is done.
    auto handler = m_networkHandler;
    const QString tid = m_accountIdentifier, an = m_appName, av = m_appVersion;
    std::thread([this, handler, screens, events, storedErrors, cid, tid, an, av] {
        // A failed hit is counted but not put back, as its entry has already been taken from the
        // store.
        quint64 failures = 0;
        for (const QString& s : screens)
            if (!handler->sendPayload(handler->createScreenViewPayload(s, cid, tid, an, av)))
                ++failures;
        for (const auto& e : events)
            if (!handler->sendPayload(handler->createEventPayload(*e, cid, tid, an, av)))
                ++failures;
        bool errorEventSent = false;
        // Sends the number of earlier failures as the event's value: 3 stored failures give ev=3.
        // A failure of this hit is not added to failures; the stored count simply is not cleared.
        if (storedErrors > 0) {
            const AnalyticsEvent errorEvent(QStringLiteral("Error"), QStringLiteral("Analytics Send Failure"), std::nullopt,
                                            static_cast<double>(storedErrors));
            errorEventSent = handler->sendPayload(handler->createEventPayload(errorEvent, cid, tid, an, av));
        }
        // The count and the flag are updated on the main thread, not on the sending one. The count
        // is cleared only when the error event went out and no other hit failed. The flag is reset
        // last, so the next report starts from the updated count.
        platform::performOnMainThread([this, failures, errorEventSent] {
            if (failures > 0)
                recordSendErrorWithCount(failures);
            else if (errorEventSent)
                clearErrors();
            m_reportInProgress = false;
        });
    }).detach();
}
