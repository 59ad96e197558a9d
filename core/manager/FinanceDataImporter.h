#pragma once
// What the facade's import frame needs of a file importer. The file import
// engine's importers read, link and commit a file; the facade only frames
// the run (TalloraManager::importDataFromImporterAsync / importDataFromImporter).
//
// Contract for `import`: it may run on any thread. Every change of the store
// is made on the main thread: an importer running elsewhere sends each step
// there synchronously (TalloraManager::performImportStepOnMainThread), in
// steps small enough to keep the main thread responsive (the engine commits
// transactions in batches of 100).
#include "platform/foundation/Object.h"

#include <QString>
#include <vector>

class FinanceDataImporter : public Object {
public:
    // Runs the whole import; true only when every step succeeded.
    virtual bool import() = 0;
    // The existing accounts the import writes into (other objects may occur).
    virtual std::vector<ObjectPtr> linkedAccountsArray() const = 0;
    // The address (path or URL text) of the file being imported.
    virtual QString importSourceURL() const = 0;

    QString description() const override { return QStringLiteral("<FinanceDataImporter %1>").arg(importSourceURL()); }
};

using FinanceDataImporterPtr = std::shared_ptr<FinanceDataImporter>;
