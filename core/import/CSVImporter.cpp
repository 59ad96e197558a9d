// Reading a CSV file and proposing which field each column carries.
#include "core/import/CSVImporter.h"

#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/FinanceDataImporterFactory.h"
#include "core/import/TextEncodingDetector.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <QFile>

// The "$class" entry is what fromArchived checks first, so the tag and the key names must stay the
// same on both sides or mappings saved earlier are refused.
QVariant CSVImporterMatchupObject::archived() const
{
    return QVariantMap{{QStringLiteral("$class"), kClassName},
                       {QStringLiteral("matchTitle"), matchTitle},
                       {QStringLiteral("optionIndex"), optionIndex}};
}

// Gives nullopt when the class tag is different, the title is missing or the option does not read
// as a number. A missing optionIndex is an invalid QVariant, for which toInt clears ok, so it is
// refused rather than taken as 0.
std::optional<CSVImporterMatchupObject> CSVImporterMatchupObject::fromArchived(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    if (map.value(QStringLiteral("$class")).toString() != kClassName || !map.contains(QStringLiteral("matchTitle")))
        return std::nullopt;
    bool ok = false;
    const int index = map.value(QStringLiteral("optionIndex")).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return CSVImporterMatchupObject{map.value(QStringLiteral("matchTitle")).toString(), index};
}

// The language order gathered here, current codes first and English dialects after them, is the
// order in which autoLinkFields tries the labels.
CSVImporter::CSVImporter(const QUrl& url) : FinanceDataImporterBase(url)
{
    m_rows.reserve(100);
    auto* languages = LanguageSwitcherManager::sharedManager();
    for (const auto& code : languages->getCurrentCodesTitles())
        if (!code.isEmpty())
            m_supportedLanguages.append(code);
    m_supportedLanguages += languages->supportedEnglishDialects();
}

// The order matters where two labels read the same in one language: the first column of that title
// takes the earlier kind and a second such column the later one, as a given kind is not proposed
// twice. Kind numbers not listed here can still come from the saved mapping, which accepts 1 to
// 12.
const std::vector<std::pair<QString, CSVFieldKind>>& CSVImporter::optionLstrMap()
{
    static const std::vector<std::pair<QString, CSVFieldKind>> map{
        {QStringLiteral("BTN_DATE"), CSVFieldKind::Date},
        {QStringLiteral("LBL_SORT_TYPE4"), CSVFieldKind::Amount},
        {QStringLiteral("BTN_DESCRIPTION"), CSVFieldKind::Description},
        {QStringLiteral("BTN_PAYEE"), CSVFieldKind::Payee},
        {QStringLiteral("LBL_INCOME_LBL5"), CSVFieldKind::Category},
        {QStringLiteral("LBL_RECONCILE_LBL1"), CSVFieldKind::Account},
        {QStringLiteral("LBL_FILTER_TYPE3"), CSVFieldKind::TransferAccount},
        {QStringLiteral("LBL_CHECKBOOK_NUMBER"), CSVFieldKind::CheckNumber},
        {QStringLiteral("LBL_MEMO"), CSVFieldKind::Memo},
        {QStringLiteral("LBL_TAGS"), CSVFieldKind::Tags},
    };
    return map;
}

// Both marks must occur, anywhere in the text. The answer makes findHeaderLineNum sample its rows
// by rule 5.
bool CSVImporter::isQuickenFileFormat(const QString& text)
{
    return text.contains(QLatin1String("Filter Criteria:")) && text.contains(QLatin1String("Net Total:"));
}

QString CSVImporter::detectDelimiter(const QString& text)
{
    return FinanceDataImporterFactory::findCsvDelimiterinText(text);
}

bool CSVImporter::loadFromSourceData()
{
    // Cleared first, so that each early return below leaves the load marked as failed.
    setIsThreadDataLoadSuccessfull(false);
    const QUrl url = importSourceFileURL();
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage("Importer", LogLevel::Error, "The CSV file %@ cannot be read: %@", path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    setLoadingFraction(kReadShare);

    // Carries the candidate tried last into the next detectText call, so a failed attempt goes on
    // from there; None coming back means no candidate is left and ends the load.
    TextEncoding encoding = TextEncoding::None;
    while (true) {
        if (isLoadingCancelled())
            return false;
        auto detected = TextEncodingDetector::detectText(bytes, encoding);
        encoding = detected.encoding;
        if (encoding == TextEncoding::None) {
            logMessage("Importer", LogLevel::Error, "The CSV file %@ has no delimited rows in any known text encoding", path);
            return false;
        }
        QString& text = detected.text;
        // A mark read as a character by an encoding that does not know marks.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        m_quickenEssentialsFileType = isQuickenFileFormat(text);
        m_delimiterCharacter = detectDelimiter(text);
        if (m_delimiterCharacter.isEmpty())
            continue;
        // Reset for each attempt, since the rows count only if this attempt's reader reached its
        // end or reported an error.
        m_readerFinished = false;
        setLoadingFraction(kDecodedShare);
        // Used for reserving and for the progress fraction only. A text without any \n counts as
        // one line, and the cap in parserDidBeginLine then keeps the fraction from passing
        // kParsedShare.
        m_expectedLines = text.count(QLatin1Char('\n')) + 1;
        m_rows.reserve(m_expectedLines);
        CSVReader reader(text, m_delimiterCharacter.at(0));
        reader.setDelegate(this);
        reader.parse();
        // An attempt without rows goes back to the detector for another encoding. Rows read before
        // a parse error are accepted, because parserDidFailWithError also marks the reader
        // finished.
        if (!m_rows.isEmpty() && m_readerFinished)
            break;
    }
    m_encoding = encoding;
    const qint32 header = findHeaderLineNum();
    // Without a header line the titles are empty, so the linking below yields no columns instead
    // of reading outside m_rows.
    m_csvLineArray = header >= 0 && header < m_rows.size() ? m_rows.at(header) : QStringList();
    m_firstLineContainsNames = header == 0;
    // This must come first: it builds one entry for each title, and the saved mapping then fills
    // just the entries left at 0.
    autoLinkFields();
    linkFieldsFromSavedMatchup();
    setIsThreadDataLoadSuccessfull(true);
    return true;
}

// Drops the rows of an earlier attempt under another encoding.
void CSVImporter::parserDidBeginDocument()
{
    m_rows.clear();
}

void CSVImporter::parserDidBeginLine(qint64 lineNumber)
{
    // Rows mostly have as many fields as the one before.
    const qsizetype fields = m_rows.isEmpty() ? 0 : m_rows.last().size();
    m_rows.append(QStringList());
    m_rows.last().reserve(fields);
    if (lineNumber % 512 == 0 && m_expectedLines > 0)
        setLoadingFraction(kDecodedShare + (kParsedShare - kDecodedShare) * std::min(1.0, double(lineNumber) / double(m_expectedLines)));
}

// Needs the row that parserDidBeginLine appended; last() on an empty list is not allowed.
void CSVImporter::parserDidReadField(const QString& field, qint64)
{
    m_rows.last().append(trimWhitespace(field));
}

void CSVImporter::parserDidEndDocument()
{
    m_readerFinished = true;
    // A last line that delivered no field leaves an empty row, which would otherwise count as
    // data.
    if (!m_rows.isEmpty() && m_rows.last().isEmpty())
        m_rows.removeLast();
    logMessage("General", LogLevel::Info, "CSVImporter did finish CSV parsing. %@ rows were found", QString::number(m_rows.size()));
}

void CSVImporter::parserDidFailWithError(const Error& error)
{
    logMessage("General", LogLevel::Info, "CSVImporter failed to parse csv. %@", error.message);
    m_readerFinished = true;
}

// The factory picks the row by the rule; this method supplies the row count and each row's length,
// the sum of its trimmed fields without delimiters.
qint32 CSVImporter::getValidLine(qint32 rule) const
{
    return FinanceDataImporterFactory::getValidCsvLine(rule, qint32(m_rows.size()), [this](qint32 i) {
        qsizetype length = 0;
        for (const auto& f : m_rows.at(i))
            length += f.size();
        return length;
    });
}

// Takes a sample row for each rule and returns the first row with the same number of fields, so
// preamble lines of another width are passed over. With rows of 1, 1, 5, 5 and 5 fields and a
// sample of 5, the header is row 2.
qint32 CSVImporter::findHeaderLineNum() const
{
    for (qint32 rule = 1; rule <= 4; ++rule) {
        const qint32 sample = getValidLine(m_quickenEssentialsFileType ? 5 : rule);
        if (sample < 0 || m_rows.at(sample).size() <= 2)
            continue;
        const qsizetype fields = m_rows.at(sample).size();
        for (qint32 i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).size() == fields)
                return i;
    }
    // Reached when each sample had two fields or fewer, as in a two-column file: the sampled row
    // itself then serves as the header, or -1 when there is none.
    return getValidLine(m_quickenEssentialsFileType ? 5 : 4);
}

// Compares each title with the labels without regard to case, language by language, and takes the
// first free kind. 0 means unlinked, so a second column titled like an already linked one stays at
// 0 unless another free kind has the same label.
void CSVImporter::autoLinkFields()
{
    std::vector<qint32> linked;
    QSet<qint32> given;
    for (const auto& title : m_csvLineArray) {
        qint32 kind = 0;
        for (const auto& language : m_supportedLanguages) {
            for (const auto& [key, option] : optionLstrMap()) {
                const qint32 k = storedValue(option);
                if (!given.contains(k) && LSTRLANG(key, language).compare(title, Qt::CaseInsensitive) == 0) {
                    kind = k;
                    break;
                }
            }
            if (kind)
                break;
        }
        if (kind)
            given.insert(kind);
        linked.push_back(kind);
    }
    m_linkedCSVArray = linked;
}

// Titles must match exactly here, case included, unlike in autoLinkFields. A remembered kind is
// refused if another column has it already or if it lies outside 1 to 12, the range
// saveCurrentMatchupFields writes.
void CSVImporter::linkFieldsFromSavedMatchup()
{
    const auto saved = savedMatchupFields();
    if (saved.empty())
        return;
    QSet<qint32> given(m_linkedCSVArray.begin(), m_linkedCSVArray.end());
    for (size_t i = 0; i < m_linkedCSVArray.size() && i < size_t(m_csvLineArray.size()); ++i) {
        if (m_linkedCSVArray[i] != 0)
            continue;
        for (const auto& entry : saved) {
            if (entry.matchTitle == m_csvLineArray.at(qsizetype(i)) && entry.optionIndex > 0 && entry.optionIndex <= 12
                && !given.contains(entry.optionIndex)) {
                m_linkedCSVArray[i] = entry.optionIndex;
                given.insert(entry.optionIndex);
                break;
            }
        }
    }
}

qint32 CSVImporter::indexOfField(CSVFieldKind kind) const
{
    for (size_t i = 0; i < m_linkedCSVArray.size(); ++i)
        if (m_linkedCSVArray[i] == kind)
            return qint32(i);
    return -1;
}

// All or nothing: one unreadable entry empties the whole list. As saveCurrentMatchupFields starts
// from this list, its next save then writes a fresh mapping.
std::vector<CSVImporterMatchupObject> CSVImporter::savedMatchupFields()
{
    std::vector<CSVImporterMatchupObject> out;
    const QByteArray data = UserDefaults::standardUserDefaults()->dataForKey(kMatchupFieldsKey);
    if (data.isEmpty())
        return out;
    const auto root = KeyedArchive::unarchiveObjectWithData(data);
    if (!root || root->typeId() != QMetaType::QVariantList) {
        logMessage("Import", LogLevel::Warning, "The saved CSV column mapping cannot be read; a new one replaces it");
        return out;
    }
    for (const auto& value : root->toList()) {
        auto entry = CSVImporterMatchupObject::fromArchived(value);
        if (!entry) {
            logMessage("Import", LogLevel::Warning, "The saved CSV column mapping cannot be read; a new one replaces it");
            return {};
        }
        out.push_back(*entry);
    }
    return out;
}

// Merges into the stored list, so titles from other files are kept. There is one entry for a
// title: if two columns share a title and are linked to kinds 2 and 7, the loop writes 2 and then
// 7, and 7 stays.
void CSVImporter::saveCurrentMatchupFields()
{
    auto list = savedMatchupFields();
    for (qint32 kind = 1; kind <= 12; ++kind) {
        const qint32 index = indexOfField(CSVFieldKind(kind));
        if (index < 0 || index >= m_csvLineArray.size())
            continue;
        const QString& title = m_csvLineArray.at(index);
        auto it = std::find_if(list.begin(), list.end(), [&](const CSVImporterMatchupObject& e) { return e.matchTitle == title; });
        if (it != list.end())
            it->optionIndex = kind;
        else
            list.push_back({title, kind});
    }
    QVariantList archived;
    for (const auto& entry : list)
        archived.append(entry.archived());
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setData(KeyedArchive::archivedDataWithRootObject(archived), kMatchupFieldsKey);
    defaults->synchronize();
}
