#pragma once
// The file import engine as the facade sees it: the importable extensions,
// and the pasted-text files that go when all data are deleted.
#include "core/manager/FacadeSubsystems.h"

class TalloraManager;

class FileImportSubsystem : public ImportSubsystem {
public:
    QStringList allowedExtensionFromAllImporters() override;
    // Deletes the temporary files of pasted text whenever the facade deletes all data.
    static void observeFacade(TalloraManager& facade);
};
