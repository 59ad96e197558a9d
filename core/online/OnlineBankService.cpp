/*
 * Keeps a process-wide registry of provider makers, turns a service id or a stored bank login into
 * a fresh provider instance, and reads the category lists that providers name. Registration stores
 * a maker under the registry lock and, once the lock is free, recomputes the GID prefixes that
 * Transaction works with. Lookups copy the makers out under the lock and call them outside it,
 * making instances until one answers with the wanted id. Category lists are parsed with libxml2
 * and then kept per service id for the rest of the process.
 */
#include "core/online/OnlineBankService.h"

#include "core/foundation/Logging.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Transaction.h"
#include "platform/foundation/Resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <map>
#include <mutex>

namespace {

std::mutex& registryMutex()
{
    // Built on first use, so a registration that runs during static initialisation of another
    // source file already finds a working mutex.
    static std::mutex m;
    return m;
}

struct Registry {
    // A map, so registering a name again replaces its maker. The testing list below is a vector
    // because its order of registration counts.
    std::map<QString, OnlineBankServicesFactory::Maker> classes;
    std::vector<std::pair<QString, OnlineBankServicesFactory::Maker>> testing;
};

Registry& registry()
{
    static Registry r;
    return r;
}

const QStringList& tableNames()
{
    static const QStringList names = {QStringLiteral("YodleeBankService"), QStringLiteral("SaltEdgeBankService")};
    return names;
}

// The makers in table order, test registrations last.
std::vector<OnlineBankServicesFactory::Maker> makers()
{
    // The caller gets copies and runs them with the lock released. The mutex is not recursive, so
    // a maker that came back to the registry under the lock would deadlock.
    std::lock_guard<std::mutex> lock(registryMutex());
    std::vector<OnlineBankServicesFactory::Maker> out;
    // Walks the table and not the map: the map sorts by name and would put SaltEdgeBankService
    // before YodleeBankService.
    for (const QString& name : tableNames()) {
        auto it = registry().classes.find(name);
        if (it != registry().classes.end())
            out.push_back(it->second);
    }
    for (const auto& [name, maker] : registry().testing)
        out.push_back(maker);
    return out;
}

// The GID prefixes of the table's providers are constants of the stored
// data: downloads of a provider that is not built into this program are
// still recognised as downloads.
const QStringList& tablePrefixes()
{
    static const QStringList prefixes = {QStringLiteral("yodlee"), QStringLiteral("saltedge")};
    return prefixes;
}

void feedTransactionPrefixes()
{
    // Call this with the registry lock free, because collecting the prefixes takes it again
    // through makers().
    Transaction::setOnlineServicePrefixes(OnlineBankServicesFactory::servicesGIDPrefixes());
}

QString nodeText(xmlNodePtr node)
{
    // libxml2 returns an allocated copy of the text, so it has to be freed here after the
    // conversion. No content gives a null string.
    xmlChar* content = xmlNodeGetContent(node);
    const QString text = content ? QString::fromUtf8(reinterpret_cast<const char*>(content)) : QString();
    if (content)
        xmlFree(content);
    return text;
}

bool isElement(xmlNodePtr node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

xmlNodePtr firstElement(xmlNodePtr node)
{
    // The search starts at the node itself, so a caller that wants the following element passes
    // n->next. Whitespace between tags arrives as text nodes and is passed over.
    for (; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            return node;
    return nullptr;
}

// A plist dictionary's string values by key; other kinds are read as their
// text.
QVariantMap readDictionary(xmlNodePtr dict)
{
    QVariantMap map;
    QString key;
    // Keys and values are siblings in a plist dictionary: <key>categoryId</key><string>12</string>
    // gives categoryId = 12. The key is reset to null after its value, so a value with no key
    // before it is skipped; of two keys in a row the later one counts.
    for (xmlNodePtr n = firstElement(dict->children); n; n = firstElement(n->next)) {
        if (isElement(n, "key"))
            key = nodeText(n);
        else if (!key.isNull()) {
            map.insert(key, nodeText(n));
            key = QString();
        }
    }
    return map;
}

using MappingList = std::vector<OnlineBankTransactionCategoryMappingPtr>;

} // namespace

std::vector<OnlineBankTransactionCategoryMappingPtr> readCategoryMappingsFile(const QString& path)
{
    MappingList list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage("OnlineBanking", LogLevel::Warning, "Category mapping list %@ is missing.", QFileInfo(path).fileName());
        return list;
    }
    const QByteArray bytes = file.readAll();
    // No network and no entity expansion: a shipped list needs neither.
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        logMessage("OnlineBanking", LogLevel::Warning, "Category mapping list %@ is not readable.", QFileInfo(path).fileName());
        return list;
    }
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // Accepts an array inside a plist element or an array as the root itself. A missing root or an
    // empty plist gives a null node, which isElement refuses, so both end in the warning below.
    xmlNodePtr array = root && isElement(root, "plist") ? firstElement(root->children) : root;
    if (isElement(array, "array")) {
        for (xmlNodePtr n = firstElement(array->children); n; n = firstElement(n->next)) {
            if (!isElement(n, "dict"))
                continue;
            const QVariantMap d = readDictionary(n);
            // A key missing from the dictionary reads as an empty string; the entry is still
            // added.
            auto m = std::make_shared<OnlineBankTransactionCategoryMapping>();
            m->serviceCategoryId = d.value(QStringLiteral("categoryId")).toString();
            m->serviceCategoryCode = d.value(QStringLiteral("categoryCode")).toString();
            m->tlCategoryNameStringId = d.value(QStringLiteral("categoryString")).toString();
            m->tlCategoryParentNameStringId = d.value(QStringLiteral("categoryParent")).toString();
            m->tlCategoryIconFilename = d.value(QStringLiteral("categoryIcon")).toString();
            list.push_back(std::move(m));
        }
    } else {
        logMessage("OnlineBanking", LogLevel::Warning, "Category mapping list %@ has no array at its root.", QFileInfo(path).fileName());
    }
    // The nodes point into the document, so it may be freed only now that their texts have been
    // copied into the mappings.
    xmlFreeDoc(doc);
    return list;
}

std::vector<OnlineBankTransactionCategoryMappingPtr> OnlineBankService::serviceTransactionsCategoriesMappings() const
{
    // Static and keyed by service id, because instances are short-lived and a member cache would
    // be lost with each one.
    static std::mutex cacheMutex;
    static std::map<QString, MappingList> cache;
    const QString id = serviceId();
    {
        // The lock is not held while the file is read. Two threads may therefore both read it;
        // emplace below keeps the list that came first and returns that one to both.
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = cache.find(id);
        if (it != cache.end())
            return it->second;
    }
    const QString name = serviceTransactionsCategoriesMappingsFilename();
    MappingList list;
    if (!name.isEmpty())
        list = readCategoryMappingsFile(QDir::isAbsolutePath(name) ? name : platform::resourcePath(QStringLiteral("onlinebanking/") + name));
    std::lock_guard<std::mutex> lock(cacheMutex);
    return cache.emplace(id, std::move(list)).first->second;
}

OnlineBankInfoPtr OnlineBankService::getFetchedBankDataProviderWithId(const QString& code) const
{
    for (const auto& bank : cachedBankList())
        if (bank && bank->code == code)
            return bank;
    return nullptr;
}

OnlineBankConnectionInfoPtr OnlineBankService::connectionInfo() const
{
    // The pointer is copied under the lock, so the caller's connection stays alive even if another
    // thread sets a new one.
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    return m_connectionInfo;
}

void OnlineBankService::setConnectionInfo(const OnlineBankConnectionInfoPtr& connection)
{
    std::lock_guard<std::mutex> lock(m_connectionMutex);
    m_connectionInfo = connection;
}

void OnlineBankServicesFactory::registerServiceClass(const QString& className, Maker maker)
{
    {
        // The inner block ends the lock before the prefixes are fed; feeding them locks the same
        // mutex again and would deadlock inside it.
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().classes[className] = std::move(maker);
    }
    feedTransactionPrefixes();
}

void OnlineBankServicesFactory::registerServiceClassForTesting(const QString& className, Maker maker)
{
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        auto& testing = registry().testing;
        // Removing the old entry first means a name registered twice is held once, with the new
        // maker, at the end of the list.
        std::erase_if(testing, [&](const auto& e) { return e.first == className; });
        testing.emplace_back(className, std::move(maker));
    }
    feedTransactionPrefixes();
}

void OnlineBankServicesFactory::unregisterServiceClassForTesting(const QString& className)
{
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        std::erase_if(registry().testing, [&](const auto& e) { return e.first == className; });
    }
    feedTransactionPrefixes();
}

QStringList OnlineBankServicesFactory::availableServicesIds()
{
    QStringList ids;
    for (const auto& make : makers())
        if (auto s = make())
            ids << s->serviceId();
    return ids;
}

QString OnlineBankServicesFactory::serviceIdForClass(const QString& className)
{
    Maker make;
    {
        // Looks in the class map alone, so a test registration is not found here.
        std::lock_guard<std::mutex> lock(registryMutex());
        auto it = registry().classes.find(className);
        if (it != registry().classes.end())
            make = it->second;
    }
    auto s = make ? make() : nullptr;
    return s ? s->serviceId() : QString();
}

OnlineBankServicePtr OnlineBankServicesFactory::serviceById(const QString& serviceId)
{
    // The base class answers an empty service id, so an empty text would otherwise match a
    // provider that sets none.
    if (serviceId.isEmpty())
        return nullptr;
    for (const auto& make : makers()) {
        auto s = make();
        if (s && s->serviceId() == serviceId)
            return s;
    }
    return nullptr;
}

OnlineBankServicePtr OnlineBankServicesFactory::serviceByBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    if (!bankUser)
        return nullptr;
    auto bank = bankUser->onlineBank();
    auto service = serviceById(bank ? bank->serviceId() : QString());
    if (!service)
        return nullptr;
    // The new instance rebuilds the connection itself; it is then stored in the base and handed to
    // the provider's own hook. The base implementation rebuilds nothing, so both setters can
    // receive null.
    auto connection = service->connectionInfoFromBankUser(bankUser);
    service->setConnectionInfo(connection);
    service->setBankProviderConnectionInfo(connection);
    return service;
}

QStringList OnlineBankServicesFactory::servicesGIDPrefixes()
{
    // Starts from the table's prefixes, so the result holds yodlee and saltedge even with no
    // provider registered. A provider adds its own only when it is not empty and not yet listed.
    QStringList prefixes = tablePrefixes();
    for (const auto& make : makers())
        if (auto s = make())
            if (!s->serviceGIDPrefix().isEmpty() && !prefixes.contains(s->serviceGIDPrefix()))
                prefixes << s->serviceGIDPrefix();
    return prefixes;
}
