#include "platform/system/ZipArchive.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace platform {

namespace {
QString& zipPath()
{
    static QString p = QStringLiteral("/usr/bin/zip");
    return p;
}
QString& unzipPath()
{
    static QString p = QStringLiteral("/usr/bin/unzip");
    return p;
}
// Large books take a while to pack; a hung tool must not hold the worker forever.
constexpr int kToolTimeoutMs = 30 * 60 * 1000;

QString describe(const QString& program, int status, const QString& err)
{
    QString text = QStringLiteral("%1 ended with status %2").arg(QFileInfo(program).fileName()).arg(status);
    const QString detail = err.trimmed();
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail.left(400);
    return text;
}
} // namespace

QString ZipArchive::zipProgram() { return zipPath(); }
QString ZipArchive::unzipProgram() { return unzipPath(); }

void ZipArchive::setPrograms(const QString& zip, const QString& unzip)
{
    zipPath() = zip;
    unzipPath() = unzip;
}

int ZipArchive::run(const QString& program, const QStringList& arguments, const QString& workingFolder, QByteArray* out, QString* err,
                    int timeoutMs)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    // Names are read and written as UTF-8 whatever the user's locale says.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("ZIPOPT"));
    env.remove(QStringLiteral("UNZIP"));
    env.remove(QStringLiteral("ZIPINFO"));
    p.setProcessEnvironment(env);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(10000)) {
        if (err)
            *err = QStringLiteral("%1 could not be started: %2").arg(program, p.errorString());
        return -1;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        if (err)
            *err = QStringLiteral("%1 did not finish in time").arg(program);
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    const QString errText = QString::fromUtf8(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit) {
        if (err)
            *err = QStringLiteral("%1 crashed").arg(program);
        return -1;
    }
    if (err)
        *err = errText;
    return p.exitCode();
}

bool ZipArchive::zipFolder(const QString& workingFolder, const QString& folderName, const QString& archive, QString* error)
{
    QString err;
    // -r everything below, -y links as links, -q quiet; "--" ends the options.
    const int status = run(zipPath(), {QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q"), archive, QStringLiteral("--"), folderName},
                           workingFolder, nullptr, &err, kToolTimeoutMs);
    if (status != 0 || !QFileInfo(archive).isFile()) {
        if (error)
            *error = status == 0 ? QStringLiteral("zip made no archive") : describe(zipPath(), status, err);
        return false;
    }
    return true;
}

bool ZipArchive::testArchive(const QString& archive, QString* error)
{
    QString err;
    QByteArray out;
    const int status = run(unzipPath(), {QStringLiteral("-t"), QStringLiteral("-qq"), archive}, {}, &out, &err, kToolTimeoutMs);
    if (status != 0) {
        if (error)
            *error = describe(unzipPath(), status, err.isEmpty() ? QString::fromUtf8(out) : err);
        return false;
    }
    return true;
}

bool ZipArchive::listArchive(const QString& archive, std::vector<ZipEntry>* entries, QString* error)
{
    // Names exactly, one a line (-Z1), and the long form for each entry's
    // kind (-Z, whose entry lines begin with a ten-character mode, in the same order).
    QByteArray names, longForm;
    QString err;
    int status = run(unzipPath(), {QStringLiteral("-Z1"), archive}, {}, &names, &err, kToolTimeoutMs);
    if (status != 0) {
        if (error)
            *error = describe(unzipPath(), status, err);
        return false;
    }
    status = run(unzipPath(), {QStringLiteral("-Z"), QStringLiteral("-s"), archive}, {}, &longForm,
                 &err, kToolTimeoutMs);
    if (status != 0) {
        if (error)
            *error = describe(unzipPath(), status, err);
        return false;
    }
    QStringList nameLines = QString::fromUtf8(names).split(QLatin1Char('\n'));
    while (!nameLines.isEmpty() && nameLines.last().isEmpty())
        nameLines.removeLast();
    static const QRegularExpression entryLine(QStringLiteral("^[-a-z?][-rwxsStTl]{9}\\s"));
    QStringList modeLines;
    for (const QString& line : QString::fromUtf8(longForm).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (entryLine.match(line).hasMatch())
            modeLines << line;
    if (nameLines.size() != modeLines.size()) {
        if (error)
            *error = QStringLiteral("The archive's listing is not readable");
        return false;
    }
    entries->clear();
    for (qsizetype i = 0; i < nameLines.size(); ++i) {
        const QString mode = modeLines[i];
        entries->push_back({nameLines[i], mode.isEmpty() ? QChar('?') : mode.at(0)});
    }
    return true;
}

bool ZipArchive::unzipArchive(const QString& archive, const QString& folder, QString* error)
{
    QString err;
    // -n never overwrite, -qq quiet; -d the destination.
    const int status = run(unzipPath(), {QStringLiteral("-n"), QStringLiteral("-qq"), archive, QStringLiteral("-d"), folder}, {}, nullptr, &err,
                           kToolTimeoutMs);
    if (status != 0) {
        if (error)
            *error = describe(unzipPath(), status, err);
        return false;
    }
    return true;
}

} // namespace platform
