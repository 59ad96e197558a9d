/*
 * Chooses an importer for a file by its extension, and turns pasted data into a temporary file
 * that can take the same route. Both rest on a table that is built on first use and that
 * registration can change. For pasted data, urlForText decodes the bytes, has fileExtentionForText
 * name a type, prepares the per-user folder and writes the original bytes there; the URL it
 * returns suits importerForURL. The last path written is remembered for clearCache, and the folder
 * is also emptied before each new file and at normal process exit.
 */
#include "core/import/FinanceDataImporterFactory.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/CSVImporter.h"
#include "core/import/MTImporter.h"
#include "core/import/OFXImporter.h"
#include "core/import/QIFImporter.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ImporterClass {
    QString name;
    QStringList extensions;
    FinanceDataImporterFactory::Maker maker;
};

// Built on the first call, so code that registers an importer during static initialisation still
// finds it filled. Callers get the table itself, not a copy, and its order matters: importerForURL
// takes the first entry that matches.
std::vector<ImporterClass>& importerTable()
{
    static std::vector<ImporterClass> table = [] {
        std::vector<ImporterClass> t{{QStringLiteral("QIFImporter"), {}, {}},
                                     {QStringLiteral("OFXImporter"), {}, {}},
                                     {QStringLiteral("CSVImporter"), {}, {}},
                                     {QStringLiteral("MTImporter"), {}, {}}};
        t[0].extensions = QIFImporter::allowedExtensions();
        t[0].maker = [](const QUrl& url) { return std::make_shared<QIFImporter>(url); };
        t[1].extensions = OFXImporter::allowedExtensions();
        t[1].maker = [](const QUrl& url) { return std::make_shared<OFXImporter>(url); };
        t[2].extensions = CSVImporter::allowedExtensions();
        t[2].maker = [](const QUrl& url) { return std::make_shared<CSVImporter>(url); };
        t[3].extensions = MTImporter::allowedExtensions();
        t[3].maker = [](const QUrl& url) { return std::make_shared<MTImporter>(url); };
        return t;
    }();
    return table;
}

QString& rememberedTemporaryPath()
{
    static QString path;
    return path;
}

// The pieces of the text between its "\r" and "\n" characters, each one
// ending a piece ("\r\n" leaves an empty piece between them).
std::vector<QStringView> splitIntoLines(const QString& text)
{
    // These are views into the caller's text, valid only while that text lives unchanged.
    std::vector<QStringView> lines;
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] == QLatin1Char('\r') || all[i] == QLatin1Char('\n')) {
            lines.push_back(all.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last break is added even when empty, so there is at least one piece.
    // isCsvtext depends on this when it divides by the number of pieces.
    lines.push_back(all.mid(start));
    return lines;
}

// A file name from text that may hold "/" and other characters no file name may hold.
QString sanitizedFileName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        out.append(c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ? QLatin1Char('-') : c);
    // Leading dots go, so the file is not hidden and cannot be named "." or "..". The slashes are
    // already replaced here: "../a" has become "..-a" and ends as "-a".
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out.isEmpty() ? QStringLiteral("import") : out;
}

void removeFolderContents(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    // Hidden files are listed too, but subfolders are not, so they stay. For a symbolic link,
    // unlink removes the link and leaves its target alone.
    for (const auto& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        ::unlink(QFile::encodeName(dir.filePath(name)).constData());
}

// Works the folder out afresh instead of using the remembered path: that static string may be
// constructed after this handler is registered, and would then be destroyed before the handler
// runs.
void removeTemporaryFilesAtExit()
{
    removeFolderContents(FinanceDataImporterFactory::temporaryImportFolder());
}

} // namespace

// Overwrites the entry in place, so its rank in the table stays the same. An unknown name adds
// nothing and is only logged.
void FinanceDataImporterFactory::registerImporterClass(const QString& className, const QStringList& allowedExtensions, Maker maker)
{
    for (auto& entry : importerTable()) {
        if (entry.name == className) {
            entry.extensions = allowedExtensions;
            entry.maker = std::move(maker);
            return;
        }
    }
    logMessage("Importer", LogLevel::Error, "No importer of the name %@ is known", className);
}

FinanceDataImporterBasePtr FinanceDataImporterFactory::importerForURL(const QUrl& url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    // The dot counts only after the last slash: "/a.b/file" has no extension, while
    // "/a.b/file.qif" gives "qif". With neither character both positions are -1, and the extension
    // is empty as well.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString extension = dot > slash ? path.mid(dot + 1) : QString();
    for (const auto& entry : importerTable()) {
        if (!entry.maker)
            continue;
        for (const auto& e : entry.extensions)
            if (e.compare(extension, Qt::CaseInsensitive) == 0)
                return entry.maker(url);
    }
    return nullptr;
}

QStringList FinanceDataImporterFactory::allowedExtensionFromAllImporters()
{
    QStringList out;
    for (const auto& entry : importerTable())
        if (entry.maker)
            out += entry.extensions;
    return out;
}

bool FinanceDataImporterFactory::isQifText(const QString& text)
{
    return text.contains(QLatin1String("!Type:"), Qt::CaseInsensitive);
}

bool FinanceDataImporterFactory::isOfxtext(const QString& text)
{
    return text.contains(QLatin1String("OFXHEADER:")) || text.contains(QLatin1String("OFXHEADER="));
}

bool FinanceDataImporterFactory::isMT940Text(const QString& text)
{
    return text.contains(QLatin1String(":20:"), Qt::CaseInsensitive);
}

// Needs a delimiter that cuts some sampled line into three or more fields, and then enough of that
// delimiter over the whole text to rule out ordinary prose with a few commas.
bool FinanceDataImporterFactory::isCsvtext(const QString& text)
{
    const QString delimiter = findCsvDelimiterinText(text);
    if (delimiter.isEmpty())
        return false;
    // Empty pieces count as lines too. "a;b;c\n1;2;3\n" has 3 pieces and 4 delimiters, a ratio of
    // 133, and passes; 2 delimiters in 3 pieces give 66 and fail.
    const qsizetype lines = splitIntoLines(text).size();
    const int occurrences = countOccurencesOfString(text, delimiter);
    const float ratio = float(occurrences) / float(lines) * 100.0f;
    return int(ratio) >= 80;
}

// Samples one line per strategy and returns at the first line that yields a delimiter, or an empty
// string if none does. Strategy 2 picks its line at random, so for irregular text the answer can
// differ between calls.
QString FinanceDataImporterFactory::findCsvDelimiterinText(const QString& text)
{
    const std::vector<QStringView> lines = splitIntoLines(text);
    const bool report = text.contains(QLatin1String("Filter Criteria:")) && text.contains(QLatin1String("Net Total:"));
    const std::vector<qint32> strategies = report ? std::vector<qint32>{5, 5, 5, 5} : std::vector<qint32>{1, 2, 3, 4};
    static const QList<QChar> delimiters{QLatin1Char(','), QLatin1Char('\t'), QLatin1Char('|'), QLatin1Char(';')};
    for (qint32 strategy : strategies) {
        const qint32 index = getValidCsvLine(strategy, qint32(lines.size()), [&](qint32 i) { return lines[size_t(i)].size(); });
        if (index < 0)
            continue;
        // Among the candidates that cut the line into three or more fields the
        // one giving the most wins: a decimal comma in a ";" file must not make it ",".
        const QString line = lines[size_t(index)].toString();
        // A null best means no winner yet. "1,5;2,5;3;4" gives 3 fields for "," and 4 for ";", so
        // ";" wins. On a tie the delimiter earlier in the list stays, because the comparison is
        // strict.
        QChar best;
        qsizetype bestFields = 2;
        for (QChar d : delimiters) {
            const qsizetype fields = splitStringByCharacter(d, line).size();
            if (fields > bestFields) {
                best = d;
                bestFields = fields;
            }
        }
        if (!best.isNull())
            return QString(best);
    }
    return QString();
}

qint32 FinanceDataImporterFactory::getValidCsvLine(qint32 strategy, const QStringList& lines)
{
    return getValidCsvLine(strategy, qint32(lines.size()), [&](qint32 i) { return lines.at(i).size(); });
}

// Returns a zero-based line index, or -1 only when there are no lines. Lengths are fetched through
// the callback, so callers need not copy their lines into a list. Strategies that look for a line
// of at least four characters fall back to 0 when none is long enough.
qint32 FinanceDataImporterFactory::getValidCsvLine(qint32 strategy, qint32 count, const std::function<qsizetype(qint32)>& lengthOfRow)
{
    if (count == 0)
        return -1;
    auto longEnough = [&](qint32 i) { return lengthOfRow(i) >= 4; };
    switch (strategy) {
    case 1:
        // The middle line, the earlier one for an even count: 5 lines give index 2, and 4 give 1.
        return (count - 1) / 2;
    case 2:
        // The bound is exclusive, so the last line, often the empty rest after a final break, is
        // not drawn.
        return count == 1 ? 0 : qint32(QRandomGenerator::global()->bounded(count - 1));
    case 3:
        for (qint32 i = count - 1; i >= 0; --i)
            if (longEnough(i))
                return i;
        return 0;
    case 4:
        for (qint32 i = 0; i < count; ++i)
            if (longEnough(i))
                return i;
        return 0;
    case 5:
        // Starts at the seventh line, passing over the six above it; a shorter text falls back to
        // its first line.
        if (count < 7)
            return 0;
        for (qint32 i = 6; i < count; ++i)
            if (longEnough(i))
                return i;
        return 0;
    default:
        return 0;
    }
}

QString FinanceDataImporterFactory::fileExtentionForText(const QString& text)
{
    // The order must match the extensions array below, since the two are paired by index.
    const bool tests[] = {isQifText(text), isCsvtext(text), isOfxtext(text), isMT940Text(text)};
    static const char* const extensions[] = {"qif", "csv", "ofx", "mt940"};
    QString result;
    int hits = 0;
    for (int i = 0; i < 4; ++i) {
        if (tests[i]) {
            ++hits;
            result = QString::fromLatin1(extensions[i]);
        }
    }
    // Exactly one test must match. Text that passes two, such as both QIF and CSV, is ambiguous
    // and gets no extension, which makes urlForText return an empty URL.
    if (hits != 1)
        result = QString();
    logMessage("General", LogLevel::Info, "Detected file type:%@ from clipboard text.", result);
    return result;
}

QString FinanceDataImporterFactory::temporaryImportFolder()
{
    return QDir::tempPath() + QStringLiteral("/tallora-import-%1").arg(::getuid());
}

QUrl FinanceDataImporterFactory::urlForText(const QByteArray& data)
{
    // The decoded text serves only to detect the type. Data without a detected encoding becomes
    // empty text, and so ends without a file.
    const TextEncoding encoding = detectEncodingForData(data);
    const QString text = encoding == TextEncoding::None ? QString() : decodeTextData(data, encoding);
    const QString extension = fileExtentionForText(text);
    if (extension.isEmpty())
        return QUrl();

    // A folder of this user's own, that no one else can read or replace.
    const QString folder = temporaryImportFolder();
    const QByteArray folderPath = QFile::encodeName(folder);
    // An existing folder is accepted at this step because the check that follows decides whether
    // it can be used.
    if (::mkdir(folderPath.constData(), 0700) != 0 && errno != EEXIST) {
        logMessage("General", LogLevel::Error, "Cannot create the temporary import folder %@: %s", folder, std::strerror(errno));
        return QUrl();
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link at this path fails the directory test even
    // when it points to a folder.
    if (::lstat(folderPath.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        logMessage("General", LogLevel::Error, "The temporary import folder %@ is not this user's own folder", folder);
        return QUrl();
    }
    // A folder from an earlier run may have wider permissions; one with 0755, for example, is set
    // back to 0700.
    if ((info.st_mode & 0777) != 0700)
        ::chmod(folderPath.constData(), 0700);
    // The static initialiser runs once, so the exit handler is registered once however many pastes
    // follow.
    static const bool cleanupRegistered = (std::atexit(removeTemporaryFilesAtExit), true);
    Q_UNUSED(cleanupRegistered);

    // Earlier pastes go: only the last one can still be imported.
    removeFolderContents(folder);

    const QString stamp = DateHelper::dateToString(Date::now());
    // The extension goes in last, so it stays at the end of the name. Sanitising covers the whole
    // name because the localised words or the date may contain slashes.
    const QString name = sanitizedFileName(QStringLiteral("%1(%2).%3").arg(
        StringsLocalizer::sharedStringsLocalizer()->localizedString(QStringLiteral("IMPORT_CLIPBOARD_UNFINISHED")), stamp, extension));
    const QString path = folder + QLatin1Char('/') + name;
    const QByteArray encodedPath = QFile::encodeName(path);
    ::unlink(encodedPath.constData());
    // O_EXCL makes the open fail if anything has this name again after the unlink, so the bytes go
    // only into a newly created file.
    const int fd = ::open(encodedPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        logMessage("General", LogLevel::Error, "Cannot create the temporary import file %@: %s", path, std::strerror(errno));
        return QUrl();
    }
    qsizetype written = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from the offset reached. A call
    // interrupted by a signal is repeated.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        written += n;
    }
    ::close(fd);
    // A partly written file is deleted, so that no importer can read a truncated statement.
    if (!ok) {
        logMessage("General", LogLevel::Error, "Cannot write the temporary import file %@", path);
        ::unlink(encodedPath.constData());
        return QUrl();
    }
    // Set only after a complete write.
    rememberedTemporaryPath() = path;
    const QUrl url = QUrl::fromLocalFile(path);
    logMessage("General", LogLevel::Info, "Created/Replaced temporary import file: %@", url.toString());
    return url;
}

void FinanceDataImporterFactory::clearCache()
{
    QString& path = rememberedTemporaryPath();
    if (path.isEmpty()) {
        logMessage("General", LogLevel::Info, "Unable to delete temporary import file:it does not exist");
        return;
    }
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        logMessage("General", LogLevel::Info, "Deleted temporary import file: %@", path);
    else
        logMessage("General", LogLevel::Info, "Error removing temporary import file: %@", QString::fromLocal8Bit(std::strerror(errno)));
    // Runs even if the unlink above failed. The path is cleared last because the log lines still
    // use it, and a second call then finds nothing to delete.
    removeFolderContents(temporaryImportFolder());
    path.clear();
}
