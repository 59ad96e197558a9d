#pragma once
// A Python test server in a child process: it prints "PORT <n>" once it
// listens on 127.0.0.1, answers one JSON line per JSON control line on its
// input, and ends when its input closes (with this object).
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class ScriptServerProcess {
public:
    ScriptServerProcess() = default;
    ~ScriptServerProcess();
    ScriptServerProcess(const ScriptServerProcess&) = delete;
    ScriptServerProcess& operator=(const ScriptServerProcess&) = delete;

    // Starts the script of the support folder; its port, or 0 when it did not come up.
    int start(const QString& scriptName, const QStringList& arguments);
    QJsonObject call(const QJsonObject& command);

private:
    QProcess m_process;
    bool m_running = false;
};
