/*
 * Runs a script as a child process and talks to it in lines: one port line at the start, then one
 * answer line per command. start() must succeed before call() will send anything.
 */
#include "ScriptServerProcess.h"

#include <QJsonDocument>

int ScriptServerProcess::start(const QString& scriptName, const QStringList& arguments)
{
    // Keeps the script's error output apart, so that a traceback or warning is not read as a
    // protocol line.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(TALLORA_TEST_SUPPORT_DIR "/") + scriptName} + arguments);
    if (!m_process.waitForStarted(10000))
        return 0;
    // Output may arrive in pieces, so wait until a whole line is there; the 20 seconds apply to
    // each wait, not to the total.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return 0;
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("PORT "))
        return 0;
    m_running = true;
    // "PORT 8443" gives 8443: the prefix is five characters long. Text that is not a number gives
    // 0, the same answer as a failed start.
    return line.mid(5).toInt();
}

ScriptServerProcess::~ScriptServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();  // the server ends when its input closes
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QJsonObject ScriptServerProcess::call(const QJsonObject& command)
{
    if (!m_running)
        return {{"error", "server not running"}};
    // Compact JSON contains no line break, so the added one marks the end of the command.
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(5000);
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(20000))
            return {{"error", "no answer"}};
    }
    return QJsonDocument::fromJson(m_process.readLine()).object();
}
