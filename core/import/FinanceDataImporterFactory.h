#pragma once
// Which importer reads a file, which extensions can be imported at all, and
// what pasted text is: written to a private temporary file so that it can
// be imported like any file.
//
// The importer table names four classes in a fixed order (QIFImporter,
// OFXImporter, CSVImporter, MTImporter); each registers itself by that name
// with its extensions and its maker. A class of the table that is not
// registered is passed over. Main thread only.
#include "core/import/FinanceDataImporterBase.h"

#include <QByteArray>
#include <QUrl>

class FinanceDataImporterFactory {
public:
    using Maker = std::function<FinanceDataImporterBasePtr(const QUrl&)>;
    // Makes an importer class known under its table name (QIFImporter is known from the start).
    static void registerImporterClass(const QString& className, const QStringList& allowedExtensions, Maker maker);

    // A new importer for the file, or null when no importer takes its extension.
    static FinanceDataImporterBasePtr importerForURL(const QUrl& url);
    static QStringList allowedExtensionFromAllImporters();

    // The URL of a private temporary file holding the pasted bytes, or an
    // empty URL (nothing written) when the text's format is not recognised.
    static QUrl urlForText(const QByteArray& data);
    static QString fileExtentionForText(const QString& text);
    static bool isQifText(const QString& text);
    static bool isCsvtext(const QString& text);
    static bool isOfxtext(const QString& text);
    static bool isMT940Text(const QString& text);
    static QString findCsvDelimiterinText(const QString& text);
    static qint32 getValidCsvLine(qint32 strategy, const QStringList& fromLinesArray);
    // Deletes the temporary files of pasted text.
    static void clearCache();
    // The per-user folder (mode 0700) the pasted text goes to.
    static QString temporaryImportFolder();
};
