// Records and list upkeep of the online-banking entities.
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/OnlineBankSecrets.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

// The record has attributes only, so the body of the element stays empty.
QString OnlineBank::objectDataXML() const
{
    const XMLAttributes attributes = {
        {QStringLiteral("objectGID"), xmlValue(GID())},
        {QStringLiteral("serviceId"), xmlValue(serviceId())},
        {QStringLiteral("bankId"), xmlValue(bankId())},
        {QStringLiteral("bankName"), xmlValue(bankName())},
    };
    return QStringLiteral("<objectData%1></objectData>").arg(xmlStringWithAttributesDict(attributes));
}

// Both secrets go out as stored, straight from loginHash and onlineDataFetchInfo. Using
// providerLoginHash or providerFetchInfo here would put clear text into the record.
QString OnlineBankUser::objectDataXML() const
{
    // A login without a bank still gives a record: a null string takes the place of the bank's
    // GID.
    auto bank = onlineBank();
    const XMLAttributes attributes = {
        {QStringLiteral("objectGID"), xmlValue(GID())},
        {QStringLiteral("userId"), xmlValue(userId())},
        {QStringLiteral("status"), xmlValue(status())},
        {QStringLiteral("onlineBankGID"), xmlValue(bank ? bank->GID() : QString())},
        {QStringLiteral("onlineDataFetchInfo"), xmlValue(onlineDataFetchInfo())},
        {QStringLiteral("loginHash"), xmlValue(loginHash())},
        {QStringLiteral("fetchRequareUserInteraction"), xmlValue(fetchRequareUserInteraction())},
    };
    return QStringLiteral("<objectData%1></objectData>").arg(xmlStringWithAttributesDict(attributes));
}

// The empty text stands both for nothing stored and for a sealed text that does not open. A caller
// that must tell them apart has to ask online_secrets::isUnreadable about loginHash.
QString OnlineBankUser::providerLoginHash() const
{
    return online_secrets::open(loginHash()).value_or(QString());
}

// The key is chosen at the time of the call from accountLogin, so the bank and its user must be
// linked before. When sealing fails, seal answers the empty text and that replaces the earlier
// value.
void OnlineBankUser::setProviderLoginHash(const QString& clear)
{
    setLoginHash(online_secrets::seal(clear, accountLogin()));
}

// Goes from the login to its bank and on to the bank's user. A gap on the way, or a user with sync
// off, gives the empty login, which seal takes as a user of this computer alone.
QString OnlineBankUser::accountLogin() const
{
    auto bank = onlineBank();
    auto owner = bank ? bank->user() : nullptr;
    return owner && owner->syncEnabled() ? owner->syncLogin() : QString();
}

// Moves each secret under the account's key on its own, so one that cannot be opened does not hold
// back the other. The result is true when at least one field was written.
bool OnlineBankUser::resealSecretsForAccount()
{
    const QString login = accountLogin();
    bool changed = false;
    if (auto sealed = online_secrets::resealForAccount(loginHash(), login)) {
        setLoginHash(*sealed);
        changed = true;
    }
    if (auto sealed = online_secrets::resealForAccount(onlineDataFetchInfo(), login)) {
        setOnlineDataFetchInfo(*sealed);
        changed = true;
    }
    return changed;
}

QString OnlineBankUser::providerFetchInfo() const
{
    return online_secrets::open(onlineDataFetchInfo()).value_or(QString());
}

void OnlineBankUser::setProviderFetchInfo(const QString& clear)
{
    setOnlineDataFetchInfo(online_secrets::seal(clear, accountLogin()));
}

QString OnlineBankAccount::objectDataXML() const
{
    auto user = onlineUser();
    const XMLAttributes attributes = {
        {QStringLiteral("objectGID"), xmlValue(GID())},
        {QStringLiteral("accountId"), xmlValue(accountId())},
        {QStringLiteral("onlineUserGID"), xmlValue(user ? user->GID() : QString())},
        {QStringLiteral("lastFetchDate"), xmlValue(lastFetchDate())},
        {QStringLiteral("lastSuccessFetchDate"), xmlValue(lastSuccessFetchDate())},
        {QStringLiteral("onlineDataFetchInfo"), xmlValue(onlineDataFetchInfo())},
        {QStringLiteral("openingBalanceValid"), xmlValue(openingBalanceValid())},
        {QStringLiteral("lastFetchBalanceCheckFailed"), xmlValue(lastFetchBalanceCheckFailed())},
        {QStringLiteral("flags"), xmlValue(flags())},
    };
    // Each remembered ID becomes one child element; with none the list element is still written,
    // but empty.
    QString list = QStringLiteral("<deletedOBTransactionsIDs>");
    for (const QString& id : deletedOBTransactionsIDsArray())
        list += QStringLiteral("<deletedOBTransaction ID='%1'></deletedOBTransaction>").arg(xmlValue(id));
    list += QStringLiteral("</deletedOBTransactionsIDs>");
    // Both values go into one arg call, which fills the places in a single pass. With chained
    // calls, a "%2" inside an attribute value would be taken for the place of the list.
    return QStringLiteral("<objectData%1>%2</objectData>").arg(xmlStringWithAttributesDict(attributes), list);
}

QString OnlineBankAccount::providerFetchInfo() const
{
    return online_secrets::open(onlineDataFetchInfo()).value_or(QString());
}

// The account has no sync login of its own and takes it from its online user. Without that user
// the text is sealed as for a user of this computer alone.
void OnlineBankAccount::setProviderFetchInfo(const QString& clear)
{
    auto login = onlineUser();
    setOnlineDataFetchInfo(online_secrets::seal(clear, login ? login->accountLogin() : QString()));
}

bool OnlineBankAccount::resealSecretsForAccount()
{
    auto login = onlineUser();
    auto sealed = online_secrets::resealForAccount(onlineDataFetchInfo(), login ? login->accountLogin() : QString());
    if (sealed)
        setOnlineDataFetchInfo(*sealed);
    return sealed.has_value();
}

// Answers true only when the list grew. A null or pending transaction, one without a bank ID and
// an ID already listed leave it unchanged.
bool OnlineBankAccount::addDeletedOBTransactionID(const std::shared_ptr<Transaction>& transaction)
{
    // The null test has to come first, since flags() is read through the pointer. Flags of 6
    // (Pending 2 and Downloaded 4) give 6 & 2 = 2 and are refused; flags of 4 give 0 and pass.
    if (!transaction || hasFlag(transaction->flags(), OnlineTransactionFlag::Pending))
        return false;
    // The ID can be absent or empty, and both are refused. An empty entry could not be taken out
    // again by removeDeletedOBTransactionID, which rejects an empty identifier.
    const auto id = transaction->onlineTransactionID();
    if (!id || id->isEmpty())
        return false;
    QStringList ids = deletedOBTransactionsIDsArray();
    if (ids.contains(*id))
        return false;
    // This changes the local list only; the setter below is what stores it.
    ids.append(*id);
    setDeletedOBTransactionsIDsArray(ids);
    return true;
}

bool OnlineBankAccount::removeDeletedOBTransactionID(const QString& identifier)
{
    if (identifier.isEmpty())
        return false;
    QStringList ids = deletedOBTransactionsIDsArray();
    // removeAll takes out each occurrence and answers how many there were; with 0 the setter is
    // not called and nothing is written.
    if (ids.removeAll(identifier) == 0)
        return false;
    setDeletedOBTransactionsIDsArray(ids);
    return true;
}

// Reads the number from the opened JSON connection state. Every failure ends in 0: no state, a
// text that does not open, JSON that is no object, a missing key or a value that is no whole
// number. A caller cannot tell these from a stored 0.
qint64 OnlineBankAccount::lastFetchedTransactionID() const
{
    const QString info = providerFetchInfo();
    if (info.isEmpty())
        return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(info.toUtf8());
    if (!doc.isObject())
        return 0;
    // The key must stay spelled as in the stored state. A missing key gives an undefined value,
    // which passes both type tests below and ends in 0.
    const QJsonValue v = doc.object().value(QStringLiteral("lastest_tr_id"));
    // Identifiers pass as text or as whole numbers; a value with a fraction
    // is no identifier.
    if (v.isString()) {
        bool ok = false;
        // The whole text must be a number: "42" gives 42, while "42a" clears ok and gives 0.
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? n : 0;
    }
    if (v.isDouble()) {
        // isDouble holds for whole JSON numbers too. toInteger answers its default for a fraction,
        // so 42 gives 42 and 42.5 gives 0.
        const qint64 n = v.toInteger(0);
        return n;
    }
    return 0;
}
