/*
 * Passes the facade's question about importable extensions to FinanceDataImporterFactory, and has
 * the factory clear its cache when the facade announces that all data were deleted.
 */
#include "core/import/FileImportSubsystem.h"

#include "core/import/FinanceDataImporterFactory.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"

namespace {
// Its address identifies the observer; the value is not read.
const int kCacheObserver = 0;
}

QStringList FileImportSubsystem::allowedExtensionFromAllImporters()
{
    return FinanceDataImporterFactory::allowedExtensionFromAllImporters();
}

void FileImportSubsystem::observeFacade(TalloraManager& facade)
{
    facade.addObserverForEventSelector(&kCacheObserver, tallora_events::AllDataDeleted,
                                       [](const Notification&) { FinanceDataImporterFactory::clearCache(); });
}
