/*
 * Gives a test an on-disk store that can be closed and opened again at the same path, so that
 * saved data is read back from the file.
 */
#pragma once
// A fresh store of the current model in a folder of its own.
#include "core/model/TalloraDataModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <memory>

struct ModelStore {
    QString folder;
    QString path;
    std::unique_ptr<ManagedObjectContext> context;

    explicit ModelStore(const QString& name)
    {
        folder = testsupport::freshFolder(name);
        path = QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite"));
        reopen();
    }
    void reopen()
    {
        // The old context is dropped before the path is opened a second time.
        context.reset();
        Error e;
        auto store = PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
        context = std::make_unique<ManagedObjectContext>(store);
    }
    ManagedObjectContext& ctx() { return *context; }
};
