#pragma once
// Usage analytics: events and screen views are recorded in memory, saved into
// the user defaults at every report tick and sent in one batch from a worker,
// one hit per entry, to the collection endpoint of the analytics service
// (protocol version 1, form-encoded hits POSTed to "/collect").
//
// The endpoint's address is the configuration setting "AnalyticsCollectionURL"
// (scheme and host, for example "https://collect.example.com"); without it
// nothing is stored or sent. Failed hits are not sent again: their number is
// kept ("analyticsSendErrors") and reported as an error event by a later
// report.
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

class AnalyticsEvent : public Object {
public:
    AnalyticsEvent() = default;
    AnalyticsEvent(QString category, QString action, std::optional<QString> label = {}, std::optional<double> value = {})
        : category(std::move(category)), action(std::move(action)), label(std::move(label)), value(value) {}

    QString category;
    QString action;
    std::optional<QString> label;
    std::optional<double> value;

    // From the stored form ("eventCategory", "eventAction", "eventLabel", "eventValue").
    static std::shared_ptr<AnalyticsEvent> analyticsEventWithDictionary(const QVariantMap& dictionary);
    // The stored form; a missing field has no key.
    QVariantMap dictionaryRepresenation() const;
    QString description() const override;
};

using AnalyticsEventPtr = std::shared_ptr<AnalyticsEvent>;

// Builds and sends hits. sendPayload runs on a worker thread.
class AnalyticsNetworkHandler {
public:
    virtual ~AnalyticsNetworkHandler() = default;
    // Sends one hit; true when the service accepted it.
    virtual bool sendPayload(const QByteArray& payload) = 0;
    virtual QByteArray createEventPayload(const AnalyticsEvent& event, const QString& machineIdentifier, const QString& accountIdentifier,
                                          const QString& appName, const QString& appVersion) = 0;
    virtual QByteArray createScreenViewPayload(const QString& screenName, const QString& machineIdentifier, const QString& accountIdentifier,
                                               const QString& appName, const QString& appVersion) = 0;
    // Whether hits have somewhere to go.
    virtual bool isConfigured() const { return true; }
};

class ProductionNetworkHandler : public AnalyticsNetworkHandler {
public:
    bool sendPayload(const QByteArray& payload) override;
    QByteArray createEventPayload(const AnalyticsEvent& event, const QString& machineIdentifier, const QString& accountIdentifier,
                                  const QString& appName, const QString& appVersion) override;
    QByteArray createScreenViewPayload(const QString& screenName, const QString& machineIdentifier, const QString& accountIdentifier,
                                       const QString& appName, const QString& appVersion) override;
    bool isConfigured() const override;

    // The user agent of the hits.
    QString platformHeaderString() const;
    // The configured endpoint followed by "/collect"; empty when not configured.
    static QUrl collectionURL();
};

class AnalyticsHelper {
public:
    static AnalyticsHelper& sharedInstance();

    // Stored keys (standard user defaults).
    static inline const QString kEventsKey = QStringLiteral("analyticsEvents");
    static inline const QString kScreensKey = QStringLiteral("analyticsScreens");
    static inline const QString kSendErrorsKey = QStringLiteral("analyticsSendErrors");
    static inline const QString kMachineIdentifierKey = QStringLiteral("analyticsMachineIdentifier");

    // Allows reporting, restarts the report timer and reports at once.
    void beginPeriodicReportingWithAccount(const QString& accountIdentifier, const QString& name, const QString& version);
    void recordCachedEventWithCategory(const QString& category, const QString& action, const std::optional<QString>& label = {},
                                       const std::optional<double>& value = {});
    void recordScreenWithName(const QString& name);
    // The timer's tick: with reporting allowed, saves both caches and sends a report.
    void createAndSendReport();
    void resetTimer();
    // Stops the timer and forbids reporting (end of the program, tests).
    void stopReporting();

    void saveCachedScreensToDisk();
    void saveCachedEventsToDisk();
    QStringList recordedScreens() const;
    QVariantList recordedEventDictionaries() const;
    std::vector<AnalyticsEventPtr> recordedEvents() const;
    void clearRecordedScreens();
    void clearRecordedEvents();

    quint64 getErrorCount() const;
    void recordSendError();
    void recordSendErrorWithCount(quint64 count);
    void clearErrors();

    QString getUniqueMachineIdentifier();

    // Sends what is stored (main thread); a report already on its way makes this do nothing.
    void sendReport();

    std::shared_ptr<AnalyticsNetworkHandler> networkHandler() const { return m_networkHandler; }
    void setNetworkHandler(std::shared_ptr<AnalyticsNetworkHandler> handler) { m_networkHandler = std::move(handler); }
    const QStringList& cachedScreens() const { return m_cachedScreens; }
    const std::vector<AnalyticsEventPtr>& cachedEvents() const { return m_cachedEvents; }
    unsigned sendInterval() const { return m_sendInterval; }
    void setSendInterval(unsigned seconds) { m_sendInterval = seconds; }
    QString googleAccountIdentifier() const { return m_accountIdentifier; }
    QString appName() const { return m_appName; }
    QString appVersion() const { return m_appVersion; }
    Date launchDate() const { return m_launchDate; }
    bool allowReporting() const { return m_allowReporting; }
    bool reportInProgress() const { return m_reportInProgress; }
    bool isTimerActive() const;

    AnalyticsHelper(const AnalyticsHelper&) = delete;
    AnalyticsHelper& operator=(const AnalyticsHelper&) = delete;

private:
    AnalyticsHelper();
    ~AnalyticsHelper();

    std::shared_ptr<AnalyticsNetworkHandler> m_networkHandler;
    QStringList m_cachedScreens;
    std::vector<AnalyticsEventPtr> m_cachedEvents;
    unsigned m_sendInterval = 300;
    QString m_accountIdentifier;
    QString m_appName = QStringLiteral("My App");
    QString m_appVersion = QStringLiteral("0.0");
    Date m_launchDate;
    std::unique_ptr<QTimer> m_timer;
    bool m_allowReporting = false;
    bool m_reportInProgress = false;
};
