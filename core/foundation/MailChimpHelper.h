#pragma once
// The newsletter sign-up: adds an e-mail address to the newsletter list of the
// mailing-list service (API version 1.3, method "listSubscribe").
//
// Deployment settings (platform/foundation/Configuration.h), never in the source:
//   "MailingListAPIKey"        32 lower-case hex digits, "-", the data-centre code
//   "NewsletterListIdentifier" the list the address is added to
//   "MailingListAPIURL"        the API address with "{dc}" standing for the
//                              data-centre code
// Without them the sign-up sends nothing and answers NotConfigured. The key is
// a secret: it travels only in the request body and is never logged.
#include <QString>
#include <QUrl>
#include <functional>

class MailChimpHelper {
public:
    enum class SubscribeResult { Sent, NotConfigured, InvalidAddress };

    // Sends one subscription request and returns at once. The service's
    // answer is not waited for; a failure is logged and otherwise silent. The
    // optional completion (main thread) hears whether the service accepted it.
    static SubscribeResult subscribeForNewsList(const QString& emailAddress, std::function<void(bool accepted)> completion = {});

    // Whether the settings above are present and well formed.
    static bool isConfigured();
    // The request address for the configured key (empty when not configured).
    static QUrl requestURL();
    // The request body for an address (the parameters as one JSON object,
    // percent-escaped in UTF-8).
    static QByteArray requestBody(const QString& emailAddress);
};

// Whether biometric unlock can be offered. This platform has no biometric
// authentication service the program could use, so both answer false.
class LocalAuthenticationHelper {
public:
    static LocalAuthenticationHelper& sharedInstance();
    static bool isBiometryAuthAvailable();
    static bool isTouchIDAuthAvailable();
    static bool isFaceIDAuthAvailable() { return false; }

private:
    LocalAuthenticationHelper() = default;
};
