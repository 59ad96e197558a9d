/*
 * Runs a Python server as a child process and steers it over its standard streams, one JSON object
 * per line in each direction. The constructor writes the server's configuration, starts it, reads
 * the port it announces and only then points the client's configuration at it. Each early return
 * there leaves m_port at 0, which isRunning() reports and call() answers with an error object. The
 * command methods all go through call(), and the destructor takes the configuration values back
 * before it ends the child.
 */
#include "YodleeTestServer.h"

#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "platform/foundation/Configuration.h"

#include <QFile>
#include <QJsonDocument>

namespace {

// Every key the constructor sets must be listed here, since the destructor clears exactly these;
// one left out would leak into later tests of the same process.
const QStringList kKeys = {"YodleeHost", "YodleeServiceId", "YodleeCobrandLogin", "YodleeCobrandPassword", "YodleeCobrandId",
                           "YodleeApplicationId", "YodleeMailDomain", "YodleeScrambler", "OnlineBankingLoginNameMarks",
                           "YodleeCACertificatesPath", "IPInformationAddress"};

// The constants the client and the proxy share, for tests only.
QJsonObject scrambler()
{
    return {{"alphabet", "+=!#$%()*,-./:;?@^_~abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
            {"keyPositions", QJsonArray{2, 5}},
            {"shiftModulus", 7}};
}

QJsonObject marks()
{
    return {{"alphabet", "qwertyuiopasdfghjklzxcvbnm"}, {"marker", "z"}, {"modulus", 4}, {"posA", 30}, {"baseB", 4}, {"indexB", 20},
            {"baseC", 9}, {"posD", 15}, {"posE", 17}, {"digitsModulus", 5}, {"factor", 3}, {"defaultDigits", "7777"}};
}

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

YodleeTestServer::YodleeTestServer()
{
    const QString configPath = m_dir.filePath(QStringLiteral("proxy.json"));
    QFile f(configPath);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QJsonArray banks{QJsonObject{{"contentServiceId", 101}, {"contentServiceDisplayName", "First Test Bank"}, {"mfaType", QJsonObject{{"typeId", 0}}},
                                 {"containerInfo", QJsonObject{{"containerName", "bank"}}}, {"siteId", 11}},
                     QJsonObject{{"contentServiceId", 202}, {"contentServiceDisplayName", "Question Bank"}, {"mfaType", QJsonObject{{"typeId", 4}}},
                                 {"containerInfo", QJsonObject{{"containerName", "bank"}}}}};
    // The server gets the same scrambler() and marks() as the client does below, here as nested
    // objects and there as compact text. A change in either function thus reaches both sides.
    f.write(QJsonDocument(QJsonObject{{"cobrandLogin", kCobrandLogin}, {"cobrandPassword", kCobrandPassword}, {"scrambler", scrambler()},
                                      {"marks", marks()}, {"banks", banks}})
                .toJson());
    // Closed before the start, so that the child finds the whole file on disk and not a part still
    // in the buffer.
    f.close();
    // Kept apart so that what the script prints to stderr can't mix with the lines read as
    // answers.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TALLORA_TEST_SUPPORT_DIR "/yodlee_test_server.py"), QStringLiteral("--ca-out"),
                                                         caPath(), QStringLiteral("--config"), configPath});
    if (!m_process.waitForStarted(10000))
        return;
    // The port is known only once the child prints it. A read may bring part of a line, so the
    // loop goes on until a full one is there; "PORT 40123" then gives 40123.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return;
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT "))
        return;
    m_port = line.mid(5).toInt();
    using platform::setConfigurationValue;
    setConfigurationValue(QStringLiteral("YodleeHost"), QStringLiteral("127.0.0.1:%1").arg(m_port));
    setConfigurationValue(QStringLiteral("YodleeServiceId"), kServiceId);
    setConfigurationValue(QStringLiteral("YodleeCobrandLogin"), kCobrandLogin);
    setConfigurationValue(QStringLiteral("YodleeCobrandPassword"), kCobrandPassword);
    setConfigurationValue(QStringLiteral("YodleeCobrandId"), QStringLiteral("10001"));
    setConfigurationValue(QStringLiteral("YodleeApplicationId"), QStringLiteral("APP-1 & <2>"));
    setConfigurationValue(QStringLiteral("YodleeMailDomain"), QStringLiteral("example.test"));
    setConfigurationValue(QStringLiteral("YodleeScrambler"), compact(scrambler()));
    setConfigurationValue(QStringLiteral("OnlineBankingLoginNameMarks"), compact(marks()));
    setConfigurationValue(QStringLiteral("YodleeCACertificatesPath"), caPath());
    setConfigurationValue(QStringLiteral("IPInformationAddress"), QStringLiteral("https://127.0.0.1:%1/ip").arg(m_port));
}

YodleeTestServer::~YodleeTestServer()
{
    for (const QString& key : kKeys)
        platform::setConfigurationValue(key, std::nullopt);
    // Closing its input lets the child end by itself; one still running after three seconds is
    // killed. Waiting here also means the process is gone before m_dir removes the folder with its
    // files.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

// Blocks without running the event loop, so Qt network requests of the calling thread make no
// progress until the answer is in.
QJsonObject YodleeTestServer::call(const QJsonObject& command)
{
    if (!isRunning())
        return {{"error", "server not running"}};
    // Compact JSON holds no raw line break (one inside a string is escaped), so the newline marks
    // the end of the command.
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(5000);
    // The 20 seconds count anew for each piece of output that arrives, not for the answer as a
    // whole.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return {{"error", "no answer"}};
    }
    // A line that is not a JSON object gives an empty object, so itemState() and log() then return
    // empty results too.
    return QJsonDocument::fromJson(m_process.readLine()).object();
}

void YodleeTestServer::addConsumer(const QString& login, const QString& password)
{
    call({{"cmd", "add_consumer"}, {"login", login}, {"password", password}});
}

void YodleeTestServer::item(const QString& id, const QJsonObject& data)
{
    call({{"cmd", "item"}, {"id", id}, {"data", data}});
}

QJsonObject YodleeTestServer::itemState(const QString& id)
{
    return call({{"cmd", "get_item"}, {"id", id}}).value("item").toObject();
}

void YodleeTestServer::force(const QString& path, const QJsonObject& hook, int times)
{
    call({{"cmd", "force"}, {"path", path}, {"hook", hook}, {"times", times}});
}

QJsonArray YodleeTestServer::log()
{
    return call({{"cmd", "log"}}).value("log").toArray();
}

QJsonArray YodleeTestServer::requests(const QString& path)
{
    // Fetches the whole log on each call and compares paths exactly, keeping the log's order; a
    // prefix of a path matches nothing.
    QJsonArray out;
    for (const QJsonValue& v : log()) {
        if (path.isEmpty() || v.toObject().value("path").toString() == path)
            out.append(v);
    }
    return out;
}

void YodleeTestServer::giveUserTheConsumer(TalloraManager* facade)
{
    // Touches only the facade's data, so it works without a running server. The fetch information
    // is plain compact JSON with the consumer's login and password, the pair a test registers with
    // addConsumer() if the server is to know it.
    auto placeholder = facade->createOnlineBankForUser(facade->getUser(), YodleeBankService::classServiceId(), kOnlineBankDummyId,
                                                       QStringLiteral("Dummy bank"));
    auto consumer = facade->createOnlineBankUserForBank(placeholder, QStringLiteral("1001"), QString());
    consumer->setProviderFetchInfo(QString::fromUtf8(
        QJsonDocument(QJsonObject{{"loginName", kConsumerLogin}, {"passwordHash", kConsumerPassword}}).toJson(QJsonDocument::Compact)));
}
