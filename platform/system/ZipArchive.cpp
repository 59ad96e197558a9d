#include "platform/system/ZipArchive.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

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

// Counts what the tool writes for each step done: a marker text (which may
// arrive split over two pieces of output) or one character.
std::function<void(const QByteArray&)> stepCounter(const QByteArray& marker, qint64 stepSize, const ZipArchive::Progress& progress)
{
    if (!progress)
        return {};
    struct Count {
        QByteArray carry;
        qint64 steps = 0;
    };
    auto count = std::make_shared<Count>();
    return [marker, stepSize, progress, count](const QByteArray& piece) {
        const QByteArray text = count->carry + piece;
        const qint64 before = count->steps;
        for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.size()))
            ++count->steps;
        // Shorter than the marker, so a marker counted here is never counted
        // again (the markers used do not overlap themselves).
        count->carry = text.right(marker.size() - 1);
        if (count->steps != before)
            progress(count->steps * stepSize);
    };
}

// Follows zip's report of a run: one line "  adding: NAME (deflated 24%)" per
// entry, with a dot before the parenthesis for each step of a large file
// packed so far. Answers the bytes packed: the sizes of the entries done,
// plus the steps of the one under way.
std::function<void(const QByteArray&)> zipProgressReader(const QString& workingFolder, const ZipArchive::Progress& progress)
{
    if (!progress)
        return {};
    struct State {
        QByteArray line;
        qint64 done = 0;
        qint64 reported = -1;
    };
    auto st = std::make_shared<State>();
    static const QRegularExpression entry(QStringLiteral("^\\s*adding: (.*?)\\.* \\((?:stored|deflated) \\d+%\\)\\s*$"));
    return [workingFolder, progress, st](const QByteArray& piece) {
        st->line += piece;
        for (qsizetype end = st->line.indexOf('\n'); end >= 0; end = st->line.indexOf('\n')) {
            const QString text = QString::fromUtf8(st->line.left(end));
            st->line.remove(0, end + 1);
            const QRegularExpressionMatch m = entry.match(text);
            if (m.hasMatch())
                st->done += std::max<qint64>(QFileInfo(QDir(workingFolder).filePath(m.captured(1))).size(), 0);
        }
        qsizetype dots = 0;
        if (st->line.trimmed().startsWith("adding:"))
            while (dots < st->line.size() && st->line.at(st->line.size() - 1 - dots) == '.')
                ++dots;
        const qint64 now = st->done + qint64(dots) * ZipArchive::kZipProgressStep;
        if (now > st->reported) {
            st->reported = now;
            progress(now);
        }
    };
}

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
                    int timeoutMs, const std::function<void(const QByteArray& piece)>& onOutput)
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
    QByteArray output;
    auto take = [&] {
        const QByteArray piece = p.readAllStandardOutput();
        if (!piece.isEmpty()) {
            output += piece;
            onOutput(piece);
        }
    };
    bool finished = false;
    if (onOutput) {
        QElapsedTimer waited;
        waited.start();
        while (p.state() != QProcess::NotRunning && waited.elapsed() < timeoutMs) {
            p.waitForReadyRead(100);
            take();
        }
        finished = p.state() == QProcess::NotRunning;
    } else {
        finished = p.waitForFinished(timeoutMs);
    }
    if (!finished) {
        p.kill();
        p.waitForFinished(2000);
        if (err)
            *err = QStringLiteral("%1 did not finish in time").arg(program);
        return -1;
    }
    if (onOutput)
        take();
    else
        output = p.readAllStandardOutput();
    if (out)
        *out = output;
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

bool ZipArchive::zipFolder(const QString& workingFolder, const QString& folderName, const QString& archive, QString* error,
                           const Progress& bytesPacked)
{
    QString err;
    // -r everything below, -y links as links; -q quiet unless followed, when
    // it names each entry and puts a dot for each step of a large one (-dd
    // -ds). "--" ends the options.
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-y")};
    if (bytesPacked)
        arguments << QStringLiteral("-dd") << QStringLiteral("-ds") << QStringLiteral("%1k").arg(kZipProgressStep / 1024);
    else
        arguments << QStringLiteral("-q");
    arguments << archive << QStringLiteral("--") << folderName;
    const int status = run(zipPath(), arguments, workingFolder, nullptr, &err, kToolTimeoutMs, zipProgressReader(workingFolder, bytesPacked));
    if (status != 0 || !QFileInfo(archive).isFile()) {
        if (error)
            *error = status == 0 ? QStringLiteral("zip made no archive") : describe(zipPath(), status, err);
        return false;
    }
    return true;
}

bool ZipArchive::testArchive(const QString& archive, QString* error, const Progress& entriesTested)
{
    QString err;
    QByteArray out;
    // Quiet unless each entry is followed (one "testing:" line each).
    QStringList arguments{QStringLiteral("-t")};
    if (!entriesTested)
        arguments << QStringLiteral("-qq");
    arguments << archive;
    const int status = run(unzipPath(), arguments, {}, &out, &err, kToolTimeoutMs, stepCounter("testing:", 1, entriesTested));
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
