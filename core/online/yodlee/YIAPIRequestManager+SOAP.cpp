// The two SOAP item calls: an envelope written with an XML writer (every
// inserted text escaped by it; the credential field elements arrive
// escaped from the form renderer), sent once, synchronously, on a worker.
// Neither the envelope nor the answer is ever logged.
#include "core/online/yodlee/YIAPIRequestManager.h"

#include "core/foundation/Logging.h"
#include "core/foundation/XMLReader.h"
#include "platform/foundation/MainThread.h"
#include "platform/net/URLConnection.h"

#include <QThreadPool>
#include <QXmlStreamWriter>

namespace {

// Becomes the last path segment of the SOAP URL, which soap() builds with apiURLSOAP.
const QString kService = QStringLiteral("ItemManagementService_2017Q3");
// XML namespaces are names that a reader compares as exact text, not locations that get fetched.
// One changed character puts the elements into a different namespace.
const QString kEnvelopeNS = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXsiNS = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString kLoginNS = QStringLiteral("http://login.ext.soap.yodlee.com");
const QString kCommonNS = QStringLiteral("http://common.soap.yodlee.com");
const QString kSiteNS = QStringLiteral("http://siteaccountmanagement.accountmanagement.core.soap.yodlee.com");
// Credential field elements are inserted between these marks after writing,
// since they are already XML.
const QString kFieldsMark = QStringLiteral("CREDENTIAL-FIELDS");

// Holds what can differ between the two calls; envelope() writes the rest the same for both. Both
// callers fill it by position, so a member that is moved or inserted shifts the values behind it,
// and between neighbouring strings the compiler would not notice.
struct Item {
    QString operation;  // "addItemForContentService1" or "updateCredentialsForItem1"
    QString idElement;  // "contentServiceId" or "itemId"
    QString id;
    QString cobId, appId, cobToken, consToken;
    QStringList fields;
    // With nullopt the element shareCredentialsWithinSite is left out, as for an update; false is
    // still written, as text.
    std::optional<bool> share;
    QString refreshElement;
    bool refresh = false;
};

// Writes the request in two passes: first the whole envelope with a mark in place of the
// credential fields, then the ready-made field XML in place of the mark. Passing the fields
// through the writer as text would escape their angle brackets.
QString envelope(const Item& item)
{
    QString out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"));
    // Declared before any element is open, these namespaces go onto the next one started,
    // Envelope. All prefixes are thus in scope for the whole document.
    w.writeNamespace(kEnvelopeNS, QStringLiteral("SOAP-ENV"));
    w.writeNamespace(kXsiNS, QStringLiteral("xsi"));
    w.writeNamespace(kLoginNS, QStringLiteral("ns1"));
    w.writeNamespace(kCommonNS, QStringLiteral("ns2"));
    w.writeNamespace(kSiteNS, QStringLiteral("ns3"));
    w.writeStartElement(kEnvelopeNS, QStringLiteral("Envelope"));
    w.writeStartElement(kEnvelopeNS, QStringLiteral("Body"));
    // Only the operation element is in the ns3 namespace; its children are written by bare name
    // and carry no prefix.
    w.writeStartElement(kSiteNS, item.operation);
    auto text = [&w](const QString& name, const QString& value) { w.writeTextElement(name, value); };
    // States outright that there is no value. That differs from an empty element such as country,
    // which text() writes with an empty string.
    auto nil = [&w](const QString& name) {
        w.writeStartElement(name);
        w.writeAttribute(kXsiNS, QStringLiteral("nil"), QStringLiteral("true"));
        w.writeEndElement();
    };
    auto credentials = [&w](const QString& name, const QString& token) {
        w.writeStartElement(name);
        // To the writer this value is plain text, so it does not adjust the prefix. The ns1 here
        // has to match the one bound to kLoginNS above.
        w.writeAttribute(kXsiNS, QStringLiteral("type"), QStringLiteral("ns1:SessionCredentials"));
        w.writeTextElement(QStringLiteral("sessionToken"), token);
        w.writeEndElement();
    };
    w.writeStartElement(QStringLiteral("userContext"));
    text(QStringLiteral("cobrandId"), item.cobId);
    text(QStringLiteral("channelId"), QStringLiteral("-1"));
    w.writeStartElement(QStringLiteral("locale"));
    text(QStringLiteral("country"), QString());
    text(QStringLiteral("language"), QStringLiteral("en"));
    text(QStringLiteral("variant"), QString());
    w.writeEndElement();
    text(QStringLiteral("tncVersion"), QStringLiteral("2"));
    text(QStringLiteral("applicationId"), item.appId);
    credentials(QStringLiteral("cobrandConversationCredentials"), item.cobToken);
    nil(QStringLiteral("validationHandler"));
    nil(QStringLiteral("ipAddress"));
    w.writeStartElement(QStringLiteral("preferenceInfo"));
    text(QStringLiteral("currencyCode"), QString());
    text(QStringLiteral("timeZone"), QString());
    text(QStringLiteral("dateFormat"), QStringLiteral("MM/dd/yyyy"));
    text(QStringLiteral("currencyNotationType"), QStringLiteral("SYMBOL_NOTATION"));
    w.writeStartElement(QStringLiteral("numberFormat"));
    text(QStringLiteral("decimalSeparator"), QStringLiteral("."));
    text(QStringLiteral("groupingSeparator"), QStringLiteral(","));
    text(QStringLiteral("groupPattern"), QStringLiteral("###,##0.##"));
    w.writeEndElement();
    w.writeEndElement();
    nil(QStringLiteral("preferredLocale"));
    text(QStringLiteral("fetchAllLocaleData"), QStringLiteral("false"));
    // Same shape as cobrandConversationCredentials, but with consToken. Swapping the two tokens
    // would still give well-formed XML, so nothing on this side would notice.
    credentials(QStringLiteral("conversationCredentials"), item.consToken);
    text(QStringLiteral("valid"), QStringLiteral("true"));
    text(QStringLiteral("isPasswordExpired"), QStringLiteral("false"));
    nil(QStringLiteral("oauthAccessCredentials"));
    w.writeEndElement();  // userContext
    text(item.idElement, item.id);
    w.writeStartElement(QStringLiteral("credentialFields"));
    // The mark contains no character that the writer escapes, so it comes out unchanged and the
    // search below can match it.
    w.writeCharacters(kFieldsMark);
    w.writeEndElement();
    if (item.share)
        text(QStringLiteral("shareCredentialsWithinSite"), *item.share ? QStringLiteral("true") : QStringLiteral("false"));
    text(item.refreshElement, item.refresh ? QStringLiteral("true") : QStringLiteral("false"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // Every other text was escaped by the writer, so this exact element text
    // occurs once.
    const QString placeholder = QStringLiteral("<credentialFields>") + kFieldsMark + QStringLiteral("</credentialFields>");
    // The fields go in unescaped, one per line: two entries A and B give A, a line break and B
    // inside credentialFields. An empty list leaves the element there with no content.
    return out.replace(placeholder, QStringLiteral("<credentialFields>") + item.fields.join(QLatin1Char('\n')) + QStringLiteral("</credentialFields>"));
}

// The node at the local-name path, or an empty map.
QVariantMap nodeAt(const QVariantMap& root, const QStringList& path)
{
    QVariant cur = root;
    for (const QString& name : path) {
        const QVariant next = cur.toMap().value(name);
        // Where a step holds a list, the walk goes on with its first entry. A missing name gives
        // an invalid value, which the next toMap() turns into an empty map, so the loop needs no
        // test at each step and a broken path ends as an empty map.
        cur = next.typeId() == QMetaType::QVariantList ? next.toList().value(0) : next;
    }
    return cur.toMap();
}

// The answer's tree; an answer that is no XML is told to the failure.
std::optional<QVariantMap> soapAnswerTree(const QString& body, const YIFailure& failure)
{
    QString error;
    auto tree = XMLReader::dictionaryForXMLString(body, &error);
    // The failure is reported here, so a caller that gets nullopt just returns; reporting again
    // would call it twice.
    if (!tree && failure)
        failure(YIError(YILocalErrorDomain, 1));
    return tree;
}

} // namespace

// Sends one envelope and answers on the main thread. Success means only that a non-empty body
// arrived without a transport error: a SOAP fault delivered that way reaches it too, so the
// callers must look into the tree before they believe the operation worked.
void YIAPIRequestManager::soap(const QString& operation, const QString& envelopeText, std::function<void(const QString&)> success,
                               YIFailure failure)
{
    const QString url = apiURLSOAP(kService);
    auto report = [failure](const YIError& e) {
        platform::performOnMainThread([failure, e] {
            if (failure)
                failure(e);
        });
    };
    if (url.isEmpty()) {
        logMessage("General", LogLevel::Info, "YI: %@ not sent: the proxy is not configured.", operation);
        return report(YIError(YILocalErrorDomain, 0, QStringLiteral("The Yodlee proxy is not configured.")));
    }
    URLRequest request{QUrl(url)};
    request.setHTTPMethod("POST");
    request.setTimeoutInterval(1200);
    request.setCachePolicy(URLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
    // The session is carried by the two tokens inside the envelope, so the call does not depend on
    // cookies.
    request.setHTTPShouldHandleCookies(false);
    request.setValueForHTTPHeaderField(YIRequestHandler::userAgent(), "User-Agent");
    request.setValueForHTTPHeaderField("text/xml", "Content-Type");
    // The writer worked on a string and so named no encoding in the XML declaration. XML then
    // assumes UTF-8, which is what is sent.
    request.setHTTPBody(envelopeText.toUtf8());
    // Tested before the work is queued: if trust cannot be set up, the tokens and credentials in
    // the body are not sent.
    if (!YIRequestHandler::applyTrust(request))
        return report(YIError(YILocalErrorDomain, URLConnection::SecureConnectionFailed, QStringLiteral("The server's certificate cannot be checked.")));
    logMessage("General", LogLevel::Info, "YI: SOAP %@ to %@", operation, QUrl(url).path());
    // Everything is captured by value because soap() has returned by the time the worker runs. The
    // manager itself is not captured, so it need not outlive the request.
    QThreadPool::globalInstance()->start([request, operation, success, failure] {
        const URLResult r = URLConnection::sendSynchronousRequest(request);
        const QString body = QString::fromUtf8(r.data);
        platform::performOnMainThread([r, body, operation, success, failure] {
            auto fail = [&failure](const YIError& e) {
                if (failure)
                    failure(e);
            };
            // A transport error keeps its own code. An empty body without one fails with code 0,
            // since there would be nothing to parse.
            if (r.error || body.isEmpty()) {
                logMessage("General", LogLevel::Info, "YI: SOAP %@ failed.", operation);
                return fail(YIError(YILocalErrorDomain, r.error ? r.error->code : 0));
            }
            if (success)
                success(body);
        });
    });
}

// Adds an item and passes its new id to success as text. The id is the text of the Return element;
// an answer without that element, such as a fault, makes nodeAt give an empty map, which ends in
// the failure below.
void YIAPIRequestManager::addItemForContentService(const QString& contentServiceId, const QString& cobId, const QString& appId,
                                                   const QString& cobSessionToken, const QString& consSessionToken, const QStringList& loginFormFields,
                                                   bool shareCredentialsWithinSite, bool startRefreshItemOnAddition,
                                                   std::function<void(const QString&)> success, YIFailure failure)
{
    Item item{QStringLiteral("addItemForContentService1"), QStringLiteral("contentServiceId"), contentServiceId, cobId, appId, cobSessionToken,
              consSessionToken, loginFormFields, shareCredentialsWithinSite, QStringLiteral("startRefreshItemOnAddition"), startRefreshItemOnAddition};
    soap(item.operation, envelope(item),
         [success, failure](const QString& body) {
             const auto tree = soapAnswerTree(body, failure);
             if (!tree)
                 return;
             const QVariantMap ret = nodeAt(*tree, {QStringLiteral("Envelope"), QStringLiteral("Body"), QStringLiteral("addItemForContentService1Response"),
                                                    QStringLiteral("addItemForContentService1Return")});
             // Text that is missing or no number converts to 0 and is caught by the test below.
             // Surrounding white space is dropped: a text of 10042 followed by a line break
             // reaches success as 10042.
             const qint64 id = ret.value(QStringLiteral("text")).toString().trimmed().toLongLong();
             if (id < 1) {
                 if (failure)
                     failure(YIError(YIServerErrorDomain, 0));
                 return;
             }
             if (success)
                 success(QString::number(id));
         },
         failure);
}

// There is no id to read back after an update, so success is told by absence: no Fault with
// content and no text in the response element.
void YIAPIRequestManager::updateCredentialsForItem(const QString& itemId, const QString& cobId, const QString& appId, const QString& cobSessionToken,
                                                   const QString& consSessionToken, const QStringList& loginFormFields, bool startRefreshItemOnUpdate,
                                                   Done success, YIFailure failure)
{
    Item item{QStringLiteral("updateCredentialsForItem1"), QStringLiteral("itemId"), itemId, cobId, appId, cobSessionToken, consSessionToken,
              loginFormFields, std::nullopt, QStringLiteral("startRefreshItemOnUpdate"), startRefreshItemOnUpdate};
    soap(item.operation, envelope(item),
         [success, failure](const QString& body) {
             const auto tree = soapAnswerTree(body, failure);
             if (!tree)
                 return;
             const QVariantMap soapBody = nodeAt(*tree, {QStringLiteral("Envelope"), QStringLiteral("Body")});
             const QVariant fault = soapBody.value(QStringLiteral("Fault"));
             const QVariantMap response = soapBody.value(QStringLiteral("updateCredentialsForItem1Response")).toMap();
             const bool faulted = fault.isValid() && !fault.toMap().isEmpty();
             // The text is trimmed first, so white space or line breaks inside the response
             // element do not count as an error.
             if (faulted || !response.value(QStringLiteral("text")).toString().trimmed().isEmpty()) {
                 if (failure)
                     failure(YIError(YIServerErrorDomain, 0));
                 return;
             }
             if (success)
                 success();
         },
         failure);
}
